# The Windows program as it is published: the same bytes from every build of one commit, wherever
# the sources and the build folder lie, and stripped, with its debug information and symbols in a
# file beside it that a debugger finds through the program's debug link.
if(WIN32)
  # Debug information for that file. The paths of the sources and of the build folder become
  # relative in it and in every expanded __FILE__; the build folder comes last, so that it wins
  # where it lies inside the sources.
  add_compile_options(-g "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

function(odd_release_artefact target)
  # Without a time stamp the PE header, and with it the checksum, depends on the contents only.
  # objcopy writes the header anew and takes its time stamp from SOURCE_DATE_EPOCH.
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  set(_program $<TARGET_FILE:${target}>)
  set(_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${_objcopy} --only-keep-debug ${_program} ${_program}.debug
    COMMAND ${_objcopy} --strip-all --add-gnu-debuglink=${_program}.debug ${_program}
    COMMENT "Moving the debug information of ${target} into a file beside it"
    VERBATIM)
endfunction()
