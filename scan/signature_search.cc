#include "scan/signature_search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kWindow = kStartSignature.size();

bool SignatureAt(const std::uint8_t* at) {
  return at[0] == kStartSignature[0] && at[1] == kStartSignature[1] &&
         at[2] == kStartSignature[2] && at[3] == kStartSignature[3];
}

std::size_t FindFromByteByByte(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  for (std::size_t at = from; at + kWindow <= size; ++at) {
    if (SignatureAt(bytes + at)) return at;
  }
  return kNoSignature;
}

#if defined(__x86_64__)

// Each vector lane tests one window: the four loads at offsets 0 to 3 line up
// the window's bytes, and the four compares are combined into one bit per
// window start.

std::size_t FindFromSse2(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(kStartSignature[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(kStartSignature[1]));
  const __m128i third = _mm_set1_epi8(static_cast<char>(kStartSignature[2]));
  const __m128i fourth = _mm_set1_epi8(static_cast<char>(kStartSignature[3]));
  constexpr std::size_t kLanes = 16;
  std::size_t at = from;
  for (; at + kLanes + kWindow - 1 <= size; at += kLanes) {
    const std::uint8_t* p = bytes + at;
    __m128i hits = _mm_and_si128(
        _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), second)),
        _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), third),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), fourth)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindFromByteByByte(bytes, at, size);
}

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

__attribute__((target("avx2"))) std::size_t FindFromAvx2(const std::uint8_t* bytes,
                                                         std::size_t from, std::size_t size) {
  constexpr std::size_t kLanes = 32;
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
      std::uint64_t mask = (static_cast<std::uint64_t>(high) << 32) | low;
      return at + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
  }
  return FindFromSse2(bytes, at, size);
}

using FindFrom = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t);

FindFrom ChooseSearch() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return FindFromAvx2;
  return FindFromSse2;
}

const FindFrom findFrom = ChooseSearch();

#else

const auto findFrom = FindFromByteByByte;

#endif

}  // namespace

std::size_t FindSignature(std::span<const std::uint8_t> bytes, std::size_t from) {
  return findFrom(bytes.data(), from, bytes.size());
}

std::size_t FindSignatureByteByByte(std::span<const std::uint8_t> bytes, std::size_t from) {
  return FindFromByteByByte(bytes.data(), from, bytes.size());
}
