// The search with NEON (Advanced SIMD): sixteen window starts a step.
#include "scan/signature_search_paths.h"

#if defined(CARVE_SEARCH_NEON)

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

// Each lane tests one window: the four loads at offsets 0 to 3 line up the
// window's bytes, and a lane is all ones where all four compares hold.
NEON_FUNCTION uint8x16_t SignatureLanes(const std::uint8_t* p) {
  const uint8x16_t first = vceqq_u8(vld1q_u8(p), vdupq_n_u8(kStartSignature[0]));
  const uint8x16_t second = vceqq_u8(vld1q_u8(p + 1), vdupq_n_u8(kStartSignature[1]));
  const uint8x16_t third = vceqq_u8(vld1q_u8(p + 2), vdupq_n_u8(kStartSignature[2]));
  const uint8x16_t fourth = vceqq_u8(vld1q_u8(p + 3), vdupq_n_u8(kStartSignature[3]));
  return vandq_u8(vandq_u8(first, second), vandq_u8(third, fourth));
}

// NEON has no move of one bit per lane; shifting each pair of lanes right by
// four and narrowing keeps four bits of every lane, lane n at bits 4n to
// 4n + 3 of one 64-bit value.
NEON_FUNCTION std::uint64_t FourBitsPerLane(uint8x16_t lanes) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}

}  // namespace

NEON_FUNCTION std::size_t FindFromNeon(const std::uint8_t* bytes, std::size_t from,
                                       std::size_t size) {
  constexpr std::size_t kWindow = kStartSignature.size();
  std::size_t at = from;
  for (; at + kLanes + kWindow - 1 <= size; at += kLanes) {
    const std::uint64_t bits = FourBitsPerLane(SignatureLanes(bytes + at));
    if (bits != 0) return at + static_cast<std::size_t>(__builtin_ctzll(bits)) / 4;
  }
  return FindFromByteByByte(bytes, at, size);
}

#endif
