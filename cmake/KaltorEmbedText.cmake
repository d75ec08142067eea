# Writes one C++ source that holds a text file as a character array.
# Called at build time: cmake -DIN=<file> -DOUT=<cpp> -DSYMBOL=<name> -P KaltorEmbedText.cmake
# The symbol is declared in the namespace given by NAMESPACE (may be empty).
file(READ "${IN}" content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
# Two hex digits per byte become one "0xNN," entry.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
set(text "// Generated from ${IN}; do not edit.\n")
string(APPEND text "namespace ${NAMESPACE} {\n")
string(APPEND text "extern const char ${SYMBOL}[];\n")
string(APPEND text "const char ${SYMBOL}[] = {${bytes}0x00};\n")
string(APPEND text "}\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
