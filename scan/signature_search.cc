#include "scan/signature_search.h"

#include "scan/signature_search_paths.h"

#if defined(__arm__) && defined(CARVE_SEARCH_NEON)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

constexpr std::size_t kWindow = kStartSignature.size();

bool SignatureAt(const std::uint8_t* at) {
  return at[0] == kStartSignature[0] && at[1] == kStartSignature[1] &&
         at[2] == kStartSignature[2] && at[3] == kStartSignature[3];
}

}  // namespace

std::size_t FindFromByteByByte(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  for (std::size_t at = from; at + kWindow <= size; ++at) {
    if (SignatureAt(bytes + at)) return at;
  }
  return kNoSignature;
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
#elif defined(__arm__) && defined(CARVE_SEARCH_NEON)
// Many 32-bit ARM cores have no NEON unit; the kernel tells.
bool HasNeon() { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; }
#endif

struct CandidatePath {
  SignatureSearchPath path;
  bool (*processorRuns)();
};

// Widest first.
constexpr CandidatePath kCandidates[] = {
#if defined(CARVE_SEARCH_AVX2)
    {{"avx2", FindFromAvx2}, HasAvx2},
#endif
#if defined(CARVE_SEARCH_SSE2)
    {{"sse2", FindFromSse2}, HasSse2},
#endif
#if defined(CARVE_SEARCH_NEON)
    {{"neon", FindFromNeon}, HasNeon},
#endif
    {{"byte loop", FindFromByteByByte}, RunsAnywhere},
};

struct RunnablePaths {
  SignatureSearchPath paths[std::size(kCandidates)];
  std::size_t count = 0;
};

RunnablePaths FindRunnablePaths() {
  RunnablePaths runnable;
  for (const CandidatePath& candidate : kCandidates) {
    if (candidate.processorRuns()) runnable.paths[runnable.count++] = candidate.path;
  }
  return runnable;
}

const RunnablePaths runnable = FindRunnablePaths();
const auto findFrom = runnable.paths[0].findFrom;

}  // namespace

std::span<const SignatureSearchPath> RunnableSearchPaths() {
  return std::span(runnable.paths, runnable.count);
}

std::size_t FindSignature(std::span<const std::uint8_t> bytes, std::size_t from) {
  return findFrom(bytes.data(), from, bytes.size());
}

std::size_t FindSignatureByteByByte(std::span<const std::uint8_t> bytes, std::size_t from) {
  return FindFromByteByByte(bytes.data(), from, bytes.size());
}
