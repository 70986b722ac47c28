#include "jpeg/jpeg_step_table.h"

namespace {

// The largest extra-bit counts that stand in 8-bit images (and so in 12-bit
// ones too): a DC difference of 11 bits, an AC coefficient of 10.
constexpr unsigned kLargestDcExtra = 11;
constexpr unsigned kLargestAcExtra = 10;

// The entry of one symbol whose code is `length` bits, or 0 where the
// decoder must read it the long way.
std::uint16_t StepEntry(std::uint8_t symbol, unsigned length, bool ac) {
  if (!ac) {
    if (symbol > kLargestDcExtra) return 0;
    return static_cast<std::uint16_t>((length + symbol) | (unsigned{symbol} << 5));
  }
  const unsigned extra = symbol & 0x0F;
  const unsigned run = symbol >> 4;
  if (extra > kLargestAcExtra) return 0;
  // A size of 0 ends the block, but for the run of 16 zeros (15/0).
  if (extra == 0 && run != 15) return static_cast<std::uint16_t>(length | jpeg_step::kEndOfBlock);
  return static_cast<std::uint16_t>((length + extra) | ((run + 1) << 5));
}

}  // namespace

JpegStepTable BuildJpegStepTable(std::span<const std::uint8_t, 16> counts,
                                 std::span<const std::uint8_t> symbols, bool ac) {
  constexpr unsigned kLookahead = jpeg_step::kLookaheadBits;
  JpegStepTable table{};
  std::uint32_t code = 0;
  std::size_t index = 0;
  for (unsigned length = 1; length <= kLookahead; ++length) {
    for (unsigned k = 0; k < counts[length - 1]; ++k, ++code, ++index) {
      // Every lookahead that begins with the code gives its step.
      const unsigned shift = kLookahead - length;
      const std::uint16_t entry = StepEntry(symbols[index], length, ac);
      for (std::uint32_t fill = 0; fill < (1u << shift); ++fill)
        table[(code << shift) | fill] = entry;
    }
    code <<= 1;
  }
  return table;
}

JpegAcGroupTable BuildJpegAcGroupTable(const JpegStepTable& steps) {
  constexpr unsigned kGroup = jpeg_step::kGroupBits;
  constexpr unsigned kLookahead = jpeg_step::kLookaheadBits;
  // An AC step advances at least one coefficient from the first, so that a
  // group of more than 63 could never stand.
  constexpr unsigned kMostAdvance = 63;
  JpegAcGroupTable table;
  for (std::uint32_t bits = 0; bits < table.entries.size(); ++bits) {
    unsigned taken = 0;
    unsigned advance = 0;
    bool endsBlock = false;
    while (taken < kGroup && !endsBlock) {
      // The bits past the group's are 0 here, and no step that fits reads
      // them.
      const std::uint32_t next = (bits << taken) & ((1u << kGroup) - 1);
      const std::uint16_t step = steps[next >> (kGroup - kLookahead)];
      // The first step's code lies in the bits whatever its extra bits, which
      // are skipped, not read: a large coefficient is one look-up too. Each
      // later one must lie whole in the bits.
      if (step == 0 || (taken > 0 && jpeg_step::TakenBits(step) > kGroup - taken)) break;
      // An end of block stands only before the last coefficient: counted
      // as one, a group that ends a block with it stands where the block's
      // next coefficient plus the group's advance is at most 64.
      const bool endOfBlock = (step & jpeg_step::kEndOfBlock) != 0;
      const unsigned stepAdvance = endOfBlock ? 1 : jpeg_step::Advance(step);
      if (advance + stepAdvance > kMostAdvance) break;
      advance += stepAdvance;
      endsBlock = endOfBlock;
      taken += jpeg_step::TakenBits(step);
    }
    if (taken == 0) continue;
    table.entries[bits] = static_cast<std::uint16_t>(taken | (advance << 5) |
                                                     (endsBlock ? jpeg_step::kGroupEndsBlock : 0));
  }
  return table;
}
