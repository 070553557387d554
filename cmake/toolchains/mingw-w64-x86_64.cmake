# 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix); programs run under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UTILSPOLYGON_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${UTILSPOLYGON_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UTILSPOLYGON_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${UTILSPOLYGON_CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UTILSPOLYGON_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLL and the programs carry the compiler's runtime (libgcc, libstdc++, winpthreads) inside
# them, so they need no MinGW DLL beside them: on Windows as under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests start every program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh)
