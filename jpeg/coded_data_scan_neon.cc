// The coded-data search with NEON (Advanced SIMD): sixteen bytes a step.
#include "jpeg/coded_data_scan_paths.h"

#if defined(CARVE_BUILDS_NEON)

#include <arm_neon.h>

// On 32-bit ARM the compiler assumes no NEON unit; these functions run only
// where the processor has one.
#if defined(__arm__)
#define NEON_FUNCTION __attribute__((target("fpu=neon")))
#else
#define NEON_FUNCTION
#endif

namespace {

constexpr std::size_t kLanes = 16;

// All ones in each lane that holds an FF whose next byte is neither 00 nor
// D0-D7.
NEON_FUNCTION uint8x16_t MarkerLanes(const std::uint8_t* p) {
  const uint8x16_t next = vld1q_u8(p + 1);
  const uint8x16_t passed = vorrq_u8(vceqq_u8(next, vdupq_n_u8(0x00)),
                                     vceqq_u8(vandq_u8(next, vdupq_n_u8(0xF8)), vdupq_n_u8(0xD0)));
  return vbicq_u8(vceqq_u8(vld1q_u8(p), vdupq_n_u8(0xFF)), passed);
}

// NEON has no move of one bit per lane; shifting each pair of lanes right by
// four and narrowing keeps four bits of every lane, lane n at bits 4n to
// 4n + 3 of one 64-bit value.
NEON_FUNCTION std::uint64_t FourBitsPerLane(uint8x16_t lanes) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
}

}  // namespace

NEON_FUNCTION std::size_t FindCodedDataEndNeon(const std::uint8_t* bytes, std::size_t from,
                                               std::size_t size) {
  std::size_t at = from;
  // Each step reads one byte past its sixteen lanes.
  for (; at + kLanes + 1 <= size; at += kLanes) {
    if (const std::uint64_t hits = FourBitsPerLane(MarkerLanes(bytes + at))) {
      return at + static_cast<std::size_t>(__builtin_ctzll(hits)) / 4;
    }
  }
  return FindCodedDataEndPortable(bytes, at, size);
}

#endif
