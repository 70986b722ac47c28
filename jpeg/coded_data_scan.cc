#include "jpeg/coded_data_scan.h"

#include <cstring>

#include "jpeg/coded_data_scan_paths.h"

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

// Widest first.
constexpr PathCandidate<CodedDataScanPath> kCandidates[] = {
#if defined(CARVE_BUILDS_AVX2)
    {{"avx2", FindCodedDataEndAvx2}, InstructionSet::kAvx2},
#endif
#if defined(CARVE_BUILDS_SSE2)
    {{"sse2", FindCodedDataEndSse2}, InstructionSet::kSse2},
#endif
#if defined(CARVE_BUILDS_NEON)
    {{"neon", FindCodedDataEndNeon}, InstructionSet::kNeon},
#endif
    {{"portable loop", FindCodedDataEndPortable}, InstructionSet::kPortable},
};

// Made on first use, so that a caller in another file's static
// initialisation finds the list made.
const RunnablePaths<CodedDataScanPath, std::size(kCandidates)>& Runnable() {
  static const auto runnable = ChooseRunnablePaths(kCandidates);
  return runnable;
}

}  // namespace

std::span<const CodedDataScanPath> RunnableCodedDataScanPaths() { return Runnable().All(); }

std::size_t FindCodedDataEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
  static const auto findFrom = Runnable().paths[0].findFrom;
  return findFrom(bytes.data(), from, bytes.size());
}
