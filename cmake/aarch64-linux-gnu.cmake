# Builds for aarch64 Linux with Debian's cross compiler and the arm64
# libraries of Debian multiarch, and runs what it builds under qemu-user
# (tools/install-deps cross installs all of them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Linked statically: qemu-user 7.2 hangs in pthread_create for a
# dynamically linked aarch64 program, even a five-line std::thread one.
# FindPNG would take the shared libraries, so the static ones are named.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(PNG_LIBRARY /usr/lib/aarch64-linux-gnu/libpng16.a CACHE FILEPATH "")
set(ZLIB_LIBRARY /usr/lib/aarch64-linux-gnu/libz.a CACHE FILEPATH "")
# FreeType too, and then what Debian builds it on must follow it on the line.
set(FREETYPE_LIBRARY /usr/lib/aarch64-linux-gnu/libfreetype.a CACHE FILEPATH "")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lpng16 -lz -lbrotlidec -lbrotlicommon -lm")
