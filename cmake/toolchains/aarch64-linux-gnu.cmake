# 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; programs run under user-mode QEMU.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(UTILSPOLYGON_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${UTILSPOLYGON_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${UTILSPOLYGON_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${UTILSPOLYGON_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests start every program through QEMU with the cross sysroot's loader
# and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/${UTILSPOLYGON_CROSS_TRIPLE})
