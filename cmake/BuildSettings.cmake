# Fixed values of the program that are chosen at build time, never read at run time.
set(ODD_VERSION_TEXT "1.0.1" CACHE STRING "version text printed by --version")
# 35 characters and a line feed: the launcher proves to the worker that it started it.
set(ODD_HANDSHAKE_LINE "ostrel-removal-launcher-handshake-1" CACHE STRING
    "handshake line shared by launcher and worker, without its line feed (35 bytes)")
string(LENGTH "${ODD_HANDSHAKE_LINE}" _odd_handshake_length)
if(NOT _odd_handshake_length EQUAL 35)
  message(FATAL_ERROR "ODD_HANDSHAKE_LINE must be 35 bytes (36 with its line feed), is ${_odd_handshake_length}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
