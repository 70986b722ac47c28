// The coded-data search with SSE2: sixteen bytes a step.
#include "jpeg/coded_data_scan_paths.h"

#if defined(CARVE_BUILDS_SSE2)

#include <emmintrin.h>

namespace {

constexpr std::size_t kLanes = 16;

// One bit for each lane that holds an FF whose next byte is neither 00 nor
// D0-D7: the load at offset 1 lines up each byte's successor.
__attribute__((target("sse2"))) unsigned MarkerHits16(const std::uint8_t* p) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i ff = _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(0xFF)));
  const __m128i stuffed = _mm_cmpeq_epi8(next, _mm_setzero_si128());
  const __m128i restart =
      _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xF8))),
                     _mm_set1_epi8(static_cast<char>(0xD0)));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(stuffed, restart), ff)));
}

}  // namespace

__attribute__((target("sse2"))) std::size_t FindCodedDataEndSse2(const std::uint8_t* bytes,
                                                                 std::size_t from,
                                                                 std::size_t size) {
  std::size_t at = from;
  // Each step reads one byte past its sixteen lanes.
  for (; at + kLanes + 1 <= size; at += kLanes) {
    const unsigned mask = MarkerHits16(bytes + at);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindCodedDataEndPortable(bytes, at, size);
}

#endif
