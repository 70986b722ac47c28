# Cross build for 32-bit ARM with hardware floating point (armhf) Linux with Debian's cross compiler
# (g++-arm-linux-gnueabihf). The target's C library and C++ runtime come with the
# compiler under /usr/arm-linux-gnueabihf; ctest runs every test, the process tests'
# programs too, under qemu-user with that root, so nothing is registered
# with the kernel.
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L /usr/arm-linux-gnueabihf)

# There is no GoogleTest built for this target: the tests build it from
# Debian's sources (package googletest).
set(CARVE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the tests")

# An emulated processor without the vector unit, to test the fallback to
# the byte loop: a Cortex-A15 without its NEON unit.
set(CARVE_QEMU_CPU_WITHOUT_VECTORS cortex-a15,neon=off)
