# Script mode: writes a C++ source that defines `std::string_view <SYMBOL>` holding the bytes of INPUT.
# Run at build time so an edited .js file is embedded again.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT_NAME}; do not edit.\n"
  "#include <string_view>\n"
  "namespace orv::embedded {\n"
  "static constexpr char ${SYMBOL}_bytes[] = {${bytes} '\\0'};\n"
  "extern const std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${byte_count}};\n"
  "}\n")
