# Windows x86-64 programs built on Linux with mingw-w64 (the POSIX threads
# variant, g++-mingw-w64-x86-64-posix), their tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CARVE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CARVE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CARVE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CARVE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CARVE_MINGW_PREFIX})
# The static libjpeg, libewf and zlib that tools/build-windows-libraries.sh
# builds for this target: with them markcard.exe joins fragmented photos
# and reads EWF images; without them it does neither.
set(CARVE_WINDOWS_LIBRARIES "" CACHE PATH "Prefix of the libraries built for Windows")
if(CARVE_WINDOWS_LIBRARIES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CARVE_WINDOWS_LIBRARIES})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package keeps the 64-bit loader out of PATH.
find_program(CARVE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(CARVE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CARVE_WINE64})
endif()

# There is no GoogleTest built for this target: the tests build it from
# Debian's sources (package googletest).
set(CARVE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the tests")
