# Header-only libraries from Debian's packages. For the cross build /usr/include must not be on
# the include path (its glibc headers would shadow mingw's), so each library is staged as a link
# of its own folder.
set(ODD_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/staged-include)
file(MAKE_DIRECTORY ${ODD_STAGED_INCLUDE})
foreach(_lib nlohmann boost)
  if(NOT EXISTS ${ODD_STAGED_INCLUDE}/${_lib})
    if(NOT EXISTS /usr/include/${_lib})
      message(FATAL_ERROR "/usr/include/${_lib} is missing: install nlohmann-json3-dev and libboost1.81-dev")
    endif()
    file(CREATE_LINK /usr/include/${_lib} ${ODD_STAGED_INCLUDE}/${_lib} SYMBOLIC)
  endif()
endforeach()
add_library(odd_thirdparty INTERFACE)
target_include_directories(odd_thirdparty SYSTEM INTERFACE ${ODD_STAGED_INCLUDE})
target_compile_definitions(odd_thirdparty INTERFACE BOOST_REGEX_STANDALONE)
