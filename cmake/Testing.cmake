# GoogleTest for the native build comes from the system; the cross build compiles Debian's
# sources with the mingw toolchain.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Debian's googletest sources define the GTest:: aliases themselves.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
