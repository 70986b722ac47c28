# Cross build for 32-bit x86 (i386) Linux with Debian's cross compiler
# (g++-i686-linux-gnu). The target's C library and C++ runtime come with the
# compiler under /usr/i686-linux-gnu; ctest runs every test, the process tests'
# programs too, under qemu-user with that root, so nothing is registered
# with the kernel.
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-i386 -L /usr/i686-linux-gnu)

# There is no GoogleTest built for this target: the tests build it from
# Debian's sources (package googletest).
set(CARVE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the tests")

# qemu-i386 7.2 never returns from fork() in the child of a program that
# loads the i386 C library dynamically; linked statically, it does. So the
# test programs, which start markscan and markcut from a child, are static.
set(CARVE_TEST_LINK_OPTIONS -static)

# An emulated processor without the vector unit, to test the fallback to
# the byte loop: a Pentium III has no SSE2.
set(CARVE_QEMU_CPU_WITHOUT_VECTORS pentium3)
