// The search with NEON (Advanced SIMD): thirty-two window starts a step, in
// two halves, then sixteen for what is left.
#include "scan/signature_search_paths.h"

#if defined(CARVE_BUILDS_NEON)

#include <arm_neon.h>

#include "scan/signature_search.h"

// On 32-bit ARM the compiler assumes no NEON unit; these functions run only
// where the processor has one.
#if defined(__arm__)
#define NEON_FUNCTION __attribute__((target("fpu=neon")))
#else
#define NEON_FUNCTION
#endif

namespace {

constexpr std::size_t kLanes = 16;
constexpr std::size_t kWindow = kStartSignature.size();

// Window starts whose second and fourth bytes are D8 and E0: half the work
// of the full test, and on most data (random bytes, runs of FF, FF D8 FF
// repeated) no lane passes it.
NEON_FUNCTION uint8x16_t CandidateLanes(const std::uint8_t* p) {
  return vandq_u8(vceqq_u8(vld1q_u8(p + 1), vdupq_n_u8(kStartSignature[1])),
                  vceqq_u8(vld1q_u8(p + 3), vdupq_n_u8(kStartSignature[3])));
}

// Window starts whose first and third bytes are FF, to complete the test of
// the candidates.
NEON_FUNCTION uint8x16_t FfPairLanes(const std::uint8_t* p) {
  return vandq_u8(vceqq_u8(vld1q_u8(p), vdupq_n_u8(kStartSignature[0])),
                  vceqq_u8(vld1q_u8(p + 2), vdupq_n_u8(kStartSignature[2])));
}

static_assert(kStartSignature[0] == kStartSignature[2],
              "the FF pair test needs bytes 0 and 2 equal");

// NEON has no move of one bit per lane; shifting each pair of lanes right by
// four and narrowing keeps four bits of every lane, lane n at bits 4n to
// 4n + 3 of one 64-bit value.
NEON_FUNCTION std::uint64_t FourBitsPerLane(uint8x16_t lanes) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}

std::size_t FirstLane(std::uint64_t fourBitsPerLane) {
  return static_cast<std::size_t>(__builtin_ctzll(fourBitsPerLane)) / 4;
}

}  // namespace

NEON_FUNCTION std::size_t FindFromNeon(const std::uint8_t* bytes, std::size_t from,
                                       std::size_t size) {
  std::size_t at = from;
  // Two vectors a step: one branch for 32 window starts. Every lane is still
  // tested in full when any candidate shows.
  for (; at + 2 * kLanes + kWindow - 1 <= size; at += 2 * kLanes) {
    const std::uint8_t* p = bytes + at;
    const uint8x16_t low = CandidateLanes(p);
    const uint8x16_t high = CandidateLanes(p + kLanes);
    if (FourBitsPerLane(vorrq_u8(low, high)) == 0) continue;
    if (const std::uint64_t hits = FourBitsPerLane(vandq_u8(low, FfPairLanes(p))))
      return at + FirstLane(hits);
    if (const std::uint64_t hits = FourBitsPerLane(vandq_u8(high, FfPairLanes(p + kLanes))))
      return at + kLanes + FirstLane(hits);
  }
  for (; at + kLanes + kWindow - 1 <= size; at += kLanes) {
    const std::uint8_t* p = bytes + at;
    if (const std::uint64_t hits = FourBitsPerLane(vandq_u8(CandidateLanes(p), FfPairLanes(p))))
      return at + FirstLane(hits);
  }
  return FindFromByteByByte(bytes, at, size);
}

#endif
