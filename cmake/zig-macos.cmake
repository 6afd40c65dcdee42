# Cross-compiles for macOS with Zig's clang, which brings macOS's libc and
# libc++ headers and links Mach-O executables. tools/check-macos writes the
# compiler wrapper, zig c++ with its -target, and names it here:
#   -DDISKCOMPACT_ZIG_CXX=path -DDISKCOMPACT_MACOS_ARCH=arm64|x86_64
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${DISKCOMPACT_MACOS_ARCH})
set(CMAKE_CXX_COMPILER ${DISKCOMPACT_ZIG_CXX})
set(CMAKE_OSX_SYSROOT "")
# Try-compiles see these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DISKCOMPACT_ZIG_CXX DISKCOMPACT_MACOS_ARCH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
