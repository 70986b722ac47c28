# What every cross build for Linux with one of Debian's cross compilers
# shares; each toolchain file beside this one sets CARVE_CROSS_TRIPLE (the
# compiler's prefix), CMAKE_SYSTEM_PROCESSOR and CARVE_QEMU (the qemu-user
# program for the target) and then includes it.
#
# The target's C library and C++ runtime come with the compiler under
# /usr/<triple>; ctest runs every test, the process tests' programs too,
# under qemu-user with that root, so nothing is registered with the kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CARVE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CARVE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CARVE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${CARVE_QEMU} -L /usr/${CARVE_CROSS_TRIPLE})

# There is no GoogleTest built for the target: the tests build it from
# Debian's sources (package googletest).
set(CARVE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the tests")
