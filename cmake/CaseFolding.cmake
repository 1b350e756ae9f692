# Unicode's simple case folding and simple lowercase mapping, generated at build time into the
# build tree from the Unicode Character Database of the build machine (Debian package unicode-data).
set(ODD_UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH
    "folder holding Unicode's CaseFolding.txt and UnicodeData.txt (Debian package unicode-data)")
set(_odd_case_folding "${ODD_UNICODE_DATA_DIR}/CaseFolding.txt")
set(_odd_unicode_data "${ODD_UNICODE_DATA_DIR}/UnicodeData.txt")
foreach(_odd_data IN ITEMS "${_odd_case_folding}" "${_odd_unicode_data}")
  if(NOT EXISTS "${_odd_data}")
    message(FATAL_ERROR "Unicode data file ${_odd_data} is missing: install the Debian package "
                        "unicode-data, or set ODD_UNICODE_DATA_DIR to a folder that holds it")
  endif()
endforeach()

set(_odd_unicode_generator "${CMAKE_CURRENT_LIST_DIR}/../tools/generate_unicode_tables.cmake")
cmake_path(NORMAL_PATH _odd_unicode_generator)
set(ODD_CASEFOLD_SOURCE "${CMAKE_BINARY_DIR}/generated/unicode_tables.cpp")
add_custom_command(
  OUTPUT "${ODD_CASEFOLD_SOURCE}"
  COMMAND "${CMAKE_COMMAND}" "-DCASE_FOLDING=${_odd_case_folding}"
          "-DUNICODE_DATA=${_odd_unicode_data}" "-DOUTPUT=${ODD_CASEFOLD_SOURCE}"
          -P "${_odd_unicode_generator}"
  DEPENDS "${_odd_case_folding}" "${_odd_unicode_data}" "${_odd_unicode_generator}"
  COMMENT "Generating Unicode case tables"
  VERBATIM)
# odd_base, which compiles the source, is made in another folder: depending on this target keeps
# the generation ahead of it with every generator, not only with Ninja's single build graph.
add_custom_target(odd_unicode_tables DEPENDS "${ODD_CASEFOLD_SOURCE}")
cmake_language(DEFER CALL add_dependencies odd_base odd_unicode_tables)
