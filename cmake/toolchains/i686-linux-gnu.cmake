# Cross build for 32-bit x86 (i386) Linux with Debian's cross compiler
# (g++-i686-linux-gnu), tested under qemu-i386.
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CARVE_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CARVE_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# qemu-i386 7.2 never returns from fork() in the child of a program that
# loads the i386 C library dynamically; linked statically, it does. So the
# test programs, which start markscan and markcut from a child, are static.
set(CARVE_TEST_LINK_OPTIONS -static)
# Nor does a futex wait return there, which a thread's condition variable
# takes: markcard reads its source in the run's own thread.
set(CARVE_HOST_ONE_THREAD ON)

# An emulated processor without the vector unit, to test the fallback to
# the byte loop: a Pentium III has no SSE2.
set(CARVE_QEMU_CPU_WITHOUT_VECTORS pentium3)
