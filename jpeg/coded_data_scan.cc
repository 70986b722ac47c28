#include "jpeg/coded_data_scan.h"

#include <cstring>

#include "jpeg/coded_data_scan_paths.h"

#if defined(__arm__) && defined(CARVE_CODED_SCAN_NEON)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// memchr finds each FF; the byte after it tells a stuffed FF or a restart
// marker, which the search passes, from the marker it seeks.
std::size_t FindCodedDataEndPortable(const std::uint8_t* bytes, std::size_t from,
                                     std::size_t size) {
  std::size_t at = from;
  while (at < size) {
    const void* found = std::memchr(bytes + at, 0xFF, size - at);
    if (found == nullptr) return size;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
    if (at + 1 == size) return at;
    const std::uint8_t next = bytes[at + 1];
    if (next != 0x00 && (next & 0xF8) != 0xD0) return at;
    at += 2;
  }
  return size;
}

// The choice of a path: the first in this list that the processor runs.
namespace {

bool RunsAnywhere() { return true; }

#if defined(__x86_64__)
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// SSE2 is part of every x86-64 processor.
bool HasSse2() { return true; }
#elif defined(__i386__)
bool HasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
#endif

#if defined(__aarch64__)
// NEON (Advanced SIMD) is part of every AArch64 processor.
bool HasNeon() { return true; }
#elif defined(__arm__) && defined(CARVE_CODED_SCAN_NEON)
// Many 32-bit ARM cores have no NEON unit; the kernel tells.
bool HasNeon() { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; }
#endif

struct CandidatePath {
  CodedDataScanPath path;
  bool (*processorRuns)();
};

// Widest first.
constexpr CandidatePath kCandidates[] = {
#if defined(CARVE_CODED_SCAN_AVX2)
    {{"avx2", FindCodedDataEndAvx2}, HasAvx2},
#endif
#if defined(CARVE_CODED_SCAN_SSE2)
    {{"sse2", FindCodedDataEndSse2}, HasSse2},
#endif
#if defined(CARVE_CODED_SCAN_NEON)
    {{"neon", FindCodedDataEndNeon}, HasNeon},
#endif
    {{"portable loop", FindCodedDataEndPortable}, RunsAnywhere},
};

struct RunnablePaths {
  CodedDataScanPath paths[std::size(kCandidates)];
  std::size_t count = 0;
};

RunnablePaths FindRunnablePaths() {
  RunnablePaths runnable;
  for (const CandidatePath& candidate : kCandidates) {
    if (candidate.processorRuns()) runnable.paths[runnable.count++] = candidate.path;
  }
  return runnable;
}

// Made on first use, so that a caller in another file's static
// initialisation finds the list made.
const RunnablePaths& Runnable() {
  static const RunnablePaths runnable = FindRunnablePaths();
  return runnable;
}

}  // namespace

std::span<const CodedDataScanPath> RunnableCodedDataScanPaths() {
  return std::span(Runnable().paths, Runnable().count);
}

std::size_t FindCodedDataEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
  static const auto findFrom = Runnable().paths[0].findFrom;
  return findFrom(bytes.data(), from, bytes.size());
}
