# Writes a font file into a C++ source as a byte array, so that the program
# draws its labels the same on every machine, whatever fonts it has:
#   cmake -DOUTPUT=file.cpp -DFONT=DejaVuSans.ttf -P embed_font.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${FONT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
set(source "// The labels' font, generated from ${FONT} at build time.\n")
string(APPEND source "#include \"font_data.hpp\"\n\nnamespace diskcompact::picture {\n\nnamespace {\n")
string(APPEND source "const unsigned char fontBytes[] = {${bytes}};\n}  // namespace\n\n")
string(APPEND source "const std::span<const unsigned char> fontData{fontBytes, ${size}};\n\n")
string(APPEND source "}  // namespace diskcompact::picture\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
