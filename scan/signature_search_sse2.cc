// The search with SSE2: sixteen window starts a step.
#include "scan/signature_search_paths.h"

#if defined(CARVE_BUILDS_SSE2)

#include <emmintrin.h>

#include "scan/signature_search.h"

namespace {

constexpr std::size_t kLanes = 16;

// Each lane tests one window: the four loads at offsets 0 to 3 line up the
// window's bytes, and the four compares are combined into one bit per window
// start.
__attribute__((target("sse2"))) unsigned SignatureHits16(const std::uint8_t* p) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(kStartSignature[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(kStartSignature[1]));
  const __m128i third = _mm_set1_epi8(static_cast<char>(kStartSignature[2]));
  const __m128i fourth = _mm_set1_epi8(static_cast<char>(kStartSignature[3]));
  const __m128i hits = _mm_and_si128(
      _mm_and_si128(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first),
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), second)),
      _mm_and_si128(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), third),
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), fourth)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace

__attribute__((target("sse2"))) std::size_t FindFromSse2(const std::uint8_t* bytes,
                                                         std::size_t from, std::size_t size) {
  constexpr std::size_t kWindow = kStartSignature.size();
  std::size_t at = from;
  for (; at + kLanes + kWindow - 1 <= size; at += kLanes) {
    const unsigned mask = SignatureHits16(bytes + at);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindFromByteByByte(bytes, at, size);
}

#endif
