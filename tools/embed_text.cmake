# Writes the bytes of INPUT as a C++ initializer list of character values into OUTPUT, so that a
# text file of the source tree becomes part of the program exactly as it is stored.
#   cmake -DINPUT=file -DOUTPUT=file.inc -P embed_text.cmake
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _chars "${_hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n${_chars}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
