/*
 * Finds the four-byte start signature through one search function, picked when the program's
 * statics are initialized and used by every FindSignature call. Candidates stand widest first, so
 * the first runnable one wins. The byte loop comes last as the portable choice, and also finishes
 * the tail of the NEON path.
 */
#include "scan/signature_search.h"

#include "scan/signature_search_paths.h"

namespace {

constexpr std::size_t kWindow = kStartSignature.size();

bool SignatureAt(const std::uint8_t* at) {
  return at[0] == kStartSignature[0] && at[1] == kStartSignature[1] &&
         at[2] == kStartSignature[2] && at[3] == kStartSignature[3];
}

}  // namespace

std::size_t FindFromByteByByte(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  // Adding to at, not subtracting from size, keeps short input from wrapping: with size 3, 0 + 4
  // exceeds 3 and nothing is read.
  for (std::size_t at = from; at + kWindow <= size; ++at) {
    if (SignatureAt(bytes + at)) return at;
  }
  return kNoSignature;
}

// The choice of a path: the first in this list that the processor runs.
namespace {

// Widest first.
constexpr PathCandidate<SignatureSearchPath> kCandidates[] = {
#if defined(CARVE_BUILDS_AVX2)
    {{"avx2", FindFromAvx2}, InstructionSet::kAvx2},
#endif
#if defined(CARVE_BUILDS_SSE2)
    {{"sse2", FindFromSse2}, InstructionSet::kSse2},
#endif
#if defined(CARVE_BUILDS_NEON)
    {{"neon", FindFromNeon}, InstructionSet::kNeon},
#endif
    {{"byte loop", FindFromByteByByte}, InstructionSet::kPortable},
};

// Must stay above findFrom, which reads paths[0] during initialization in declaration order.
const auto runnable = ChooseRunnablePaths(kCandidates);
const auto findFrom = runnable.paths[0].findFrom;

}  // namespace

std::span<const SignatureSearchPath> RunnableSearchPaths() { return runnable.All(); }

std::size_t FindSignature(std::span<const std::uint8_t> bytes, std::size_t from) {
  return findFrom(bytes.data(), from, bytes.size());
}

std::size_t FindSignatureByteByByte(std::span<const std::uint8_t> bytes, std::size_t from) {
  return FindFromByteByByte(bytes.data(), from, bytes.size());
}
