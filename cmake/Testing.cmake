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

# Every test asks for the fixture odd_test_environment. Natively it has nothing to prepare. In the
# cross build the tests run under Wine in a prefix of this build folder; the fixture starts one
# persistent Wine session for the whole run and ends it afterwards.
if(WIN32)
  set(ODD_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(ODD_WINE_TOOLS ${PROJECT_SOURCE_DIR}/tools/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ODD_WINE_TOOLS}/run-in-prefix.sh ${ODD_WINE_PREFIX})
  add_test(NAME odd_test_environment_start
           COMMAND ${ODD_WINE_TOOLS}/prefix-session.sh start ${ODD_WINE_PREFIX})
  add_test(NAME odd_test_environment_stop
           COMMAND ${ODD_WINE_TOOLS}/prefix-session.sh stop ${ODD_WINE_PREFIX})
  set_tests_properties(odd_test_environment_start PROPERTIES
                       FIXTURES_SETUP odd_test_environment TIMEOUT 300)
  set_tests_properties(odd_test_environment_stop PROPERTIES FIXTURES_CLEANUP odd_test_environment)
endif()
