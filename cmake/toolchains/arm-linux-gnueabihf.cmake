# Cross build for 32-bit ARM with hardware floating point (armhf) Linux with
# Debian's cross compiler (g++-arm-linux-gnueabihf), tested under qemu-arm.
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CARVE_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CARVE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# An emulated processor without the vector unit, to test the fallback to
# the byte loop: a Cortex-A15 without its NEON unit.
set(CARVE_QEMU_CPU_WITHOUT_VECTORS cortex-a15,neon=off)
