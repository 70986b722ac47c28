// The coded-data search with AVX2: thirty-two bytes a step.
#include "jpeg/coded_data_scan_paths.h"

#if defined(CARVE_BUILDS_AVX2)

#include <immintrin.h>

namespace {

constexpr std::size_t kLanes = 32;

// One bit for each lane that holds an FF whose next byte is neither 00 nor
// D0-D7: the load at offset 1 lines up each byte's successor.
__attribute__((target("avx2"))) unsigned MarkerHits32(const std::uint8_t* p) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i ff = _mm256_cmpeq_epi8(here, _mm256_set1_epi8(static_cast<char>(0xFF)));
  const __m256i stuffed = _mm256_cmpeq_epi8(next, _mm256_setzero_si256());
  const __m256i restart =
      _mm256_cmpeq_epi8(_mm256_and_si256(next, _mm256_set1_epi8(static_cast<char>(0xF8))),
                        _mm256_set1_epi8(static_cast<char>(0xD0)));
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_or_si256(stuffed, restart), ff)));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t FindCodedDataEndAvx2(const std::uint8_t* bytes,
                                                                 std::size_t from,
                                                                 std::size_t size) {
  std::size_t at = from;
  // Each step reads one byte past its thirty-two lanes.
  for (; at + kLanes + 1 <= size; at += kLanes) {
    const unsigned mask = MarkerHits32(bytes + at);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindCodedDataEndPortable(bytes, at, size);
}

#endif
