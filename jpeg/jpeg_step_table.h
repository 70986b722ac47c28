#pragma once

#include <array>
#include <cstdint>
#include <span>

// One decoding step of a Huffman table looked up by the next bits of coded
// data, so that the entropy decoder takes a whole step (a DC difference, or
// one AC coefficient with its run of zeros, or an end of block) in one
// look-up, without asking what the code's symbol means. Only the steps that
// are sound in any precision and whose code is short are in it; every other
// entry is 0, and the decoder then reads the step the long way, which also
// tells why it cannot stand.
//
// An entry of 16 bits:
//   bits 0-4   the bits the step takes: its code and the extra bits after it
//              (at most 11 + 11); 0 where the table gives no step
//   bits 5-9   DC: the extra bits' count, which the predictor reads
//              AC: the coefficients the step advances (its run + 1)
//   bit 10     AC: the step ends the block
namespace jpeg_step {

// 11 bits hold every code of the common tables but their rarest: a table
// of 2048 entries, 4 KiB, of which an image uses two to four.
inline constexpr unsigned kLookaheadBits = 11;
inline constexpr std::uint16_t kEndOfBlock = 1u << 10;

inline constexpr unsigned TakenBits(std::uint16_t entry) { return entry & 0x1F; }
inline constexpr unsigned ExtraBits(std::uint16_t entry) { return (entry >> 5) & 0x1F; }
inline constexpr unsigned Advance(std::uint16_t entry) { return (entry >> 5) & 0x1F; }

}  // namespace jpeg_step

using JpegStepTable = std::array<std::uint16_t, 1u << jpeg_step::kLookaheadBits>;

// The AC steps whose codes begin in the next 12 bits, looked up at once: a
// photo's coefficients take some 5 bits each, so that most look-ups take two
// or three, where the decoder would wait for one look-up per step. A group
// is the step the bits begin (its extra bits may lie past them), and the
// next ones as long as they lie whole in the bits, are in the step table and
// advance no more than 63 coefficients in all; it ends with an end of block
// where one comes. 12 bits make a table of 8 KiB, of which an image uses one
// or two.
//
// An entry of 16 bits:
//   bits 0-4   the bits the group takes
//   bits 5-11  the coefficients its steps advance, an end of block counted
//              as one: the group stands where the coefficient it begins at
//              plus this is at most 64; 127 where no step is in the table
//   bit 12     the group ends the block
namespace jpeg_step {

inline constexpr unsigned kGroupBits = 12;
inline constexpr std::uint16_t kGroupEndsBlock = 1u << 12;
inline constexpr std::uint16_t kNoGroup = 127u << 5;

inline constexpr unsigned GroupBits(std::uint16_t entry) { return entry & 0x1F; }
inline constexpr unsigned GroupAdvance(std::uint16_t entry) { return (entry >> 5) & 0x7F; }

}  // namespace jpeg_step

struct JpegAcGroupTable {
  using Entries = std::array<std::uint16_t, 1u << jpeg_step::kGroupBits>;
  static constexpr Entries NoGroups() {
    Entries none{};
    none.fill(jpeg_step::kNoGroup);
    return none;
  }
  // Until built, no group: each step is looked up on its own.
  Entries entries = NoGroups();
};

// The step table of the codes that `counts` (codes of each length 1..16) and
// `symbols` define, in their canonical order, read as DC differences or as
// AC coefficients. The counts must not overflow the code space.
JpegStepTable BuildJpegStepTable(std::span<const std::uint8_t, 16> counts,
                                 std::span<const std::uint8_t> symbols, bool ac);

// The group table of the AC steps of `steps`.
JpegAcGroupTable BuildJpegAcGroupTable(const JpegStepTable& steps);
