# Fixed values of the program that are chosen at build time, never read at run time.
set(ODD_VERSION_TEXT "1.0.1" CACHE STRING "version text printed by --version")
# 35 characters and a line feed: the launcher proves to the worker that it started it.
set(ODD_HANDSHAKE_LINE "ostrel-removal-launcher-handshake-1" CACHE STRING
    "handshake line shared by launcher and worker, without its line feed (35 bytes)")
string(LENGTH "${ODD_HANDSHAKE_LINE}" _odd_handshake_length)
if(NOT _odd_handshake_length EQUAL 35)
  message(FATAL_ERROR "ODD_HANDSHAKE_LINE must be 35 bytes (36 with its line feed), is ${_odd_handshake_length}")
endif()
# The second line that only an unattended launcher writes after the handshake line: the worker
# then shows no box, since the command line that started the launcher was the consent.
set(ODD_UNATTENDED_LINE "ostrel-removal-unattended-consent-1" CACHE STRING
    "line after the handshake line in the unattended mode, without its line feed (35 bytes)")
string(LENGTH "${ODD_UNATTENDED_LINE}" _odd_unattended_length)
if(NOT _odd_unattended_length EQUAL 35 OR ODD_UNATTENDED_LINE STREQUAL ODD_HANDSHAKE_LINE)
  message(FATAL_ERROR "ODD_UNATTENDED_LINE must be 35 bytes and differ from ODD_HANDSHAKE_LINE")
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
# The device-management server that receives the removal receipt: its host name as UTF-8 and its
# IDNA form, which is derived here with libidn2's command when left empty and otherwise must equal
# what libidn2 derives. Only a test build may name a port (for a loopback test server); a release
# build always uses 443.
set(ODD_MANAGEMENT_HOST "gerätedienst.ostrel-dizuza-davev.example" CACHE STRING
    "device-management host name (UTF-8)")
set(ODD_MANAGEMENT_HOST_ASCII "" CACHE STRING
    "IDNA form of ODD_MANAGEMENT_HOST; empty derives it")
set(ODD_MANAGEMENT_PORT "" CACHE STRING "test builds only: the device-management server's port")
find_program(ODD_IDN2 idn2)
if(NOT ODD_IDN2)
  message(FATAL_ERROR "idn2 is missing (package idn2): it derives ODD_MANAGEMENT_HOST_ASCII")
endif()
# Letters, digits, dots and hyphens are all an IDNA form may hold; anything else (quotes,
# slashes, blanks, a port) would change what the address means.
set(_odd_ascii_host "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
function(odd_idn2 result)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${ODD_IDN2} --quiet ${ARGN}
                  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    set(_out "")
  endif()
  set(${result} "${_out}" PARENT_SCOPE)
endfunction()
function(odd_idna_form host result)
  odd_idn2(_ascii --lookup --usestd3asciirules -- "${host}")
  # The mapping drops or folds some characters (blanks, capitals); the host must be written in
  # the one form that its IDNA form decodes back to, since endpoints are compared byte for byte.
  odd_idn2(_unicode --decode -- "${_ascii}")
  if(NOT _ascii MATCHES "${_odd_ascii_host}" OR NOT _unicode STREQUAL host)
    message(FATAL_ERROR "\"${host}\" is not a host name in its IDNA lookup form "
                        "(idn2 gives \"${_ascii}\", decoded \"${_unicode}\")")
  endif()
  set(${result} "${_ascii}" PARENT_SCOPE)
endfunction()
odd_idna_form("${ODD_MANAGEMENT_HOST}" _odd_derived_ascii)
if(ODD_MANAGEMENT_HOST_ASCII STREQUAL "")
  set(ODD_MANAGEMENT_HOST_ASCII_FORM "${_odd_derived_ascii}")
elseif(ODD_MANAGEMENT_HOST_ASCII STREQUAL _odd_derived_ascii)
  set(ODD_MANAGEMENT_HOST_ASCII_FORM "${ODD_MANAGEMENT_HOST_ASCII}")
else()
  message(FATAL_ERROR "ODD_MANAGEMENT_HOST_ASCII \"${ODD_MANAGEMENT_HOST_ASCII}\" is not the IDNA "
                      "form of \"${ODD_MANAGEMENT_HOST}\", which is \"${_odd_derived_ascii}\"")
endif()
if(ODD_MANAGEMENT_PORT STREQUAL "")
  set(ODD_MANAGEMENT_PORT_NUMBER 443)
elseif(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  message(FATAL_ERROR "ODD_MANAGEMENT_PORT is for test builds only; a release build uses 443")
elseif(NOT ODD_MANAGEMENT_PORT MATCHES "^[1-9][0-9]*$" OR ODD_MANAGEMENT_PORT GREATER 65535)
  message(FATAL_ERROR "ODD_MANAGEMENT_PORT must be a port number, is ${ODD_MANAGEMENT_PORT}")
else()
  set(ODD_MANAGEMENT_PORT_NUMBER ${ODD_MANAGEMENT_PORT})
endif()
message(STATUS "Device management: ${ODD_MANAGEMENT_HOST} (${ODD_MANAGEMENT_HOST_ASCII_FORM}), "
               "port ${ODD_MANAGEMENT_PORT_NUMBER}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
