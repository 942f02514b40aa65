# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64), its -posix variant: GoogleTest needs std::mutex,
# which the -win32 variant's library lacks.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Building needs no Wine. The tests run their programs under Wine
# themselves (tests/CMakeLists.txt, through cmake/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENTOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENTOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENTOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENTOR_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMENTOR_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
