# Fixed values of the program that are chosen at build time, never read at run time.
set(ODD_VERSION_TEXT "1.0.1" CACHE STRING "version text printed by --version")
# 35 characters and a line feed: the launcher proves to the worker that it started it.
set(ODD_HANDSHAKE_LINE "ostrel-removal-launcher-handshake-1" CACHE STRING
    "handshake line shared by launcher and worker, without its line feed (35 bytes)")
string(LENGTH "${ODD_HANDSHAKE_LINE}" _odd_handshake_length)
if(NOT _odd_handshake_length EQUAL 35)
  message(FATAL_ERROR "ODD_HANDSHAKE_LINE must be 35 bytes (36 with its line feed), is ${_odd_handshake_length}")
endif()
# The published quick-support program that the identification accepts: its length in bytes
# without a configuration block, and its SHA-256 digest. The defaults describe the synthetic file
# of the tests' fixture generator (tests/support/quick_support_file.h); a release build passes the
# pair of the published program.
set(ODD_QUICK_SUPPORT_BASE_SIZE "8192" CACHE STRING
    "length in bytes of the published quick-support program")
set(ODD_QUICK_SUPPORT_DIGEST "7f80b28492311a1a5d6fbdf613b5aa50014c038a4893a6960d690a87ddb0cf28"
    CACHE STRING "SHA-256 of the published quick-support program, 64 lowercase hex digits")
if(NOT ODD_QUICK_SUPPORT_BASE_SIZE MATCHES "^[1-9][0-9]*$" OR ODD_QUICK_SUPPORT_BASE_SIZE LESS_EQUAL 4272)
  message(FATAL_ERROR "ODD_QUICK_SUPPORT_BASE_SIZE must be a number above 4272, is ${ODD_QUICK_SUPPORT_BASE_SIZE}")
endif()
if(NOT ODD_QUICK_SUPPORT_DIGEST MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "ODD_QUICK_SUPPORT_DIGEST must be lowercase hexadecimal, is ${ODD_QUICK_SUPPORT_DIGEST}")
endif()
string(LENGTH "${ODD_QUICK_SUPPORT_DIGEST}" _odd_digest_length)
if(NOT _odd_digest_length EQUAL 64)
  message(FATAL_ERROR "ODD_QUICK_SUPPORT_DIGEST must be 64 characters, is ${_odd_digest_length}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
