// The search with AVX2: sixty-four window starts a step, in two halves.
#include "scan/signature_search_paths.h"

#if defined(CARVE_BUILDS_AVX2)

#include <immintrin.h>

#include "scan/signature_search.h"

namespace {

constexpr std::size_t kLanes = 32;

// Window starts whose second and fourth bytes are D8 and E0: half the work
// of the full test, and on most data (random bytes, runs of FF, FF D8 FF
// repeated) no lane passes it.
__attribute__((target("avx2"))) unsigned CandidateHits32(const std::uint8_t* p) {
  const __m256i second = _mm256_set1_epi8(static_cast<char>(kStartSignature[1]));
  const __m256i fourth = _mm256_set1_epi8(static_cast<char>(kStartSignature[3]));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), second),
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3)), fourth))));
}

// Window starts whose first and third bytes are FF, to complete the test of
// the candidates.
__attribute__((target("avx2"))) unsigned FfPairHits32(const std::uint8_t* p) {
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(kStartSignature[0]));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), ff),
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)), ff))));
}

static_assert(kStartSignature[0] == kStartSignature[2],
              "the FF pair test needs bytes 0 and 2 equal");

}  // namespace

__attribute__((target("avx2"))) std::size_t FindFromAvx2(const std::uint8_t* bytes,
                                                         std::size_t from, std::size_t size) {
  constexpr std::size_t kWindow = kStartSignature.size();
  std::size_t at = from;
  // Two vectors a step: one branch for 64 window starts. Every lane is still
  // tested in full when any candidate shows, so no input costs more than
  // one and a half times the plain test.
  for (; at + 2 * kLanes + kWindow - 1 <= size; at += 2 * kLanes) {
    const std::uint8_t* p = bytes + at;
    unsigned low = CandidateHits32(p);
    unsigned high = CandidateHits32(p + kLanes);
    if ((low | high) == 0) continue;
    low &= FfPairHits32(p);
    high &= FfPairHits32(p + kLanes);
    if ((low | high) != 0) {
      const std::uint64_t mask = (static_cast<std::uint64_t>(high) << 32) | low;
      return at + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
  }
  return FindFromSse2(bytes, at, size);
}

#endif
