#include "jpeg/jpeg_scan_decoder.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "jpeg/jpeg_markers.h"

namespace {

using jpeg_marker::IsRestart;
using jpeg_marker::kEndOfImage;
// A step reads at most a code of 16 bits and 16 extra bits.
constexpr std::uint8_t kLongestStep = 32;
constexpr std::uint8_t kBufferBits = 64;
// The bytes looked at to fill the buffer at once: of these it takes as many
// as fit, never all 8, so that no shift is of 64 bits.
constexpr unsigned kWordBytes = 8;

// The value of `size` extra bits, as the coded differences and coefficients
// give them: a leading 0 bit means a negative value. A size of 0 is 0.
std::int32_t ExtendSign(std::uint32_t raw, unsigned size) {
  const std::uint32_t half = (1u << size) >> 1;
  return static_cast<std::int32_t>(raw) -
         (raw < half ? static_cast<std::int32_t>((1u << size) - 1) : 0);
}

// The DC predictor is a 16-bit quantity: a difference that takes it out of
// its range wraps it, as the 16 bits of a coefficient would, where a wider
// sum could overflow after enough blocks.
std::int16_t AddToPredictor(std::int16_t predictor, std::int32_t difference) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(predictor + difference));
}

std::uint32_t FirstSegmentGoal(const JpegCodedLayout& layout) {
  if (layout.restartInterval == 0) return layout.totalMcus;
  return std::min<std::uint32_t>(layout.restartInterval, layout.totalMcus);
}

// Eight bytes as one word, the first the most significant, whatever the
// processor's byte order and alignment.
std::uint64_t LoadBigEndian(const std::uint8_t* bytes) {
  // Written out so that compilers make of it one load and a byte swap.
  return std::uint64_t{bytes[0]} << 56 | std::uint64_t{bytes[1]} << 48 |
         std::uint64_t{bytes[2]} << 40 | std::uint64_t{bytes[3]} << 32 |
         std::uint64_t{bytes[4]} << 24 | std::uint64_t{bytes[5]} << 16 |
         std::uint64_t{bytes[6]} << 8 | std::uint64_t{bytes[7]};
}

// The high bit of each byte of the word that is FF, and of no other: where
// stuffing or a marker may begin, from which bytes are taken one at a time.
// No carry crosses a byte, so that the first one marked is the first FF.
std::uint64_t FfBytes(std::uint64_t word) {
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t inverted = ~word;
  return ~(((inverted & kLows) + kLows) | inverted | kLows);
}

const JpegStepTable& DcSteps(const JpegCodedLayout& layout, std::uint8_t component) {
  return *layout.decode->dcSteps[layout.dcTableOfComponent[component]];
}

const JpegStepTable& AcSteps(const JpegCodedLayout& layout, std::uint8_t component) {
  return *layout.decode->acSteps[layout.acTableOfComponent[component]];
}

}  // namespace

struct JpegScanDecoder::Chunk {
  std::span<const std::uint8_t> bytes;
  // The next byte to take.
  std::size_t at = 0;
  std::uint64_t firstOffset = 0;
  // The number of the first data byte taken from this chunk.
  std::uint64_t firstDataByte = 0;
  // An FF of the chunk before waited for its second byte.
  bool startsAfterFf = false;
  // Where a step in this chunk decoded the segment's last MCU: the data byte
  // whose arrival gave it its 32 bits; 0 where none did.
  std::uint64_t goalStepByte = 0;
};

JpegScanDecoder::JpegScanDecoder(const JpegCodedLayout& layout, std::uint64_t firstOffset)
    : layout_(&layout), segmentGoal_(FirstSegmentGoal(layout)), nextOffset_(firstOffset) {
  if (layout.coding != JpegCodedLayout::Coding::kBaseline || layout.blocksPerMcu == 0 ||
      layout.totalMcus == 0 || !layout.decode) {
    Break(firstOffset, 0);
  }
}

void JpegScanDecoder::Break(std::uint64_t offset, std::uint8_t bit) {
  status_ = Status::kBroken;
  breakOffset_ = offset;
  breakBit_ = bit;
}

std::uint64_t JpegScanDecoder::OffsetOfDataByte(std::uint64_t index) const {
  // The newest run that begins at or before the byte holds it: the byte is
  // one of the last eight, and each run begins at a byte of its own.
  for (std::size_t back = 0; back < runs_.size(); ++back) {
    const DataRun& run = runs_[(newestRun_ + runs_.size() - back) % runs_.size()];
    if (run.firstIndex <= index) return run.firstOffset + (index - run.firstIndex);
  }
  return runs_[newestRun_].firstOffset;
}

std::uint64_t JpegScanDecoder::AfterDataByte(const Chunk& chunk, std::uint64_t index) const {
  // The first data byte may be the FF that ended the chunk before, stuffed
  // with this chunk's first byte.
  if (index == chunk.firstDataByte && chunk.startsAfterFf && !chunk.bytes.empty() &&
      chunk.bytes[0] == 0x00) {
    return chunk.firstOffset + 1;
  }
  const std::uint64_t offset = OffsetOfDataByte(index);
  const std::uint64_t inChunk = offset - chunk.firstOffset;
  if (offset < chunk.firstOffset || inChunk >= chunk.bytes.size()) return offset + 1;
  // A stuffed FF lies at its FF, with the 00 just after.
  return offset + (chunk.bytes[static_cast<std::size_t>(inChunk)] == 0xFF ? 2 : 1);
}

void JpegScanDecoder::NoteDataByte(std::uint64_t index, std::uint64_t offset) {
  const DataRun& newest = runs_[newestRun_];
  if (offset - newest.firstOffset == index - newest.firstIndex) return;
  newestRun_ = static_cast<std::uint8_t>((newestRun_ + 1) % runs_.size());
  runs_[newestRun_] = DataRun{index, offset};
}

void JpegScanDecoder::BreakAtBit(std::uint32_t bitsBack, std::uint64_t offsetIfNone) {
  if (bitsBack == 0) {
    Break(offsetIfNone, 0);
    return;
  }
  const std::uint64_t bitIndex = dataBytes_ * 8 - bitsBack;
  Break(OffsetOfDataByte(bitIndex / 8), static_cast<std::uint8_t>(bitIndex % 8));
}

void JpegScanDecoder::BreakAtStep(const Chunk& chunk, std::uint64_t stepBit) {
  Break(OffsetOfDataByte(stepBit / 8), static_cast<std::uint8_t>(stepBit % 8));
  // Fed a byte at a time, the step is tried once 32 bits wait from its
  // first one.
  const std::uint64_t shownBy = std::max(chunk.firstDataByte, (stepBit + kLongestStep - 1) / 8);
  nextOffset_ = AfterDataByte(chunk, shownBy);
}

void JpegScanDecoder::BreakPastGoal(const Chunk& chunk) {
  const std::uint64_t pastGoal = FirstWaitingBit();
  Break(OffsetOfDataByte(pastGoal / 8), static_cast<std::uint8_t>(pastGoal % 8));
  // Fed a byte at a time, the break shows with the first byte after the
  // last MCU's step was decoded that brings a whole byte past it.
  const std::uint64_t shownBy =
      std::max({chunk.firstDataByte, chunk.goalStepByte, (pastGoal + 7) / 8});
  nextOffset_ = AfterDataByte(chunk, shownBy);
}

bool JpegScanDecoder::DecodeStep() {
  const std::uint8_t component = layout_->blockComponent[blockInMcu_];
  const bool dc = coefficient_ == 0;
  const JpegHuffmanTable& table = dc ? layout_->dcTables[layout_->dcTableOfComponent[component]]
                                     : layout_->acTables[layout_->acTableOfComponent[component]];
  // The next 16 bits, with ones past the buffer's end, as padding has.
  const std::uint32_t peek = bitCount_ >= 16
                                 ? static_cast<std::uint32_t>(bits_ >> (bitCount_ - 16)) & 0xFFFF
                                 : static_cast<std::uint32_t>((bits_ << (16 - bitCount_)) |
                                                              ((1u << (16 - bitCount_)) - 1)) &
                                       0xFFFF;
  std::uint8_t length = 0;
  std::uint8_t symbol = 0;
  for (std::uint8_t l = 1; length == 0 && l <= 16; ++l) {
    const std::uint32_t code = peek >> (16 - l);
    if (code >= table.firstCode[l] && code - table.firstCode[l] < table.codeCount[l]) {
      length = l;
      symbol = table.symbols[table.firstIndex[l] + code - table.firstCode[l]];
    }
  }
  // The largest difference and coefficient sizes of 8-bit and 12-bit samples.
  const std::uint8_t size = dc ? symbol : (symbol & 0x0F);
  const std::uint8_t largest = layout_->precision == 8 ? (dc ? 11 : 10) : (dc ? 15 : 14);
  if (length == 0 || size > largest || length + size > bitCount_) return false;
  bitCount_ = static_cast<std::uint8_t>(bitCount_ - length - size);
  const std::uint32_t raw =
      size == 0 ? 0 : static_cast<std::uint32_t>(bits_ >> bitCount_) & ((1u << size) - 1);
  if (dc) {
    dcPredictors_[component] = AddToPredictor(dcPredictors_[component], ExtendSign(raw, size));
    coefficient_ = 1;
    return true;
  }
  const std::uint8_t run = symbol >> 4;
  if (size == 0 && run != 15) {
    coefficient_ = 64;  // end of block
  } else {
    // A run of zeros, then one coefficient; 15/0 is a run of 16 zeros.
    if (coefficient_ + run > 63) return false;
    coefficient_ = static_cast<std::uint8_t>(coefficient_ + run + 1);
  }
  if (coefficient_ == 64) {
    coefficient_ = 0;
    if (++blockInMcu_ == layout_->blocksPerMcu) {
      blockInMcu_ = 0;
      ++mcus_;
    }
  }
  return true;
}

void JpegScanDecoder::DecodeFast(Chunk& chunk) {
  const JpegCodedLayout& layout = *layout_;
  const std::uint32_t goal = segmentGoal_;
  if (mcus_ == goal) return;
  // The state in locals while the loop runs: the chunk's bytes may alias
  // any member, which would make the compiler reload each after every store.
  // The waiting bits stand at the top of `window`, the next one the most
  // significant, so that a look-up reads the top bits and a step shifts
  // them out: one shift on the way from one look-up to the next.
  const std::uint8_t* const bytes = chunk.bytes.data();
  const std::size_t firstAt = chunk.at;
  // Words are loaded from the bytes before this; none after an FF that
  // waits for its second byte.
  const std::size_t loadEnd =
      afterFf_ || chunk.bytes.size() < kWordBytes ? firstAt : chunk.bytes.size() - kWordBytes + 1;
  std::size_t at = firstAt;
  unsigned count = bitCount_;
  std::uint64_t window = count == 0 ? 0 : bits_ << (kBufferBits - count);
  unsigned coefficient = coefficient_;
  unsigned block = blockInMcu_;
  std::uint32_t mcus = mcus_;
  std::array<std::int16_t, 4> predictors = dcPredictors_;
  // Each byte loaded here follows the one before, up to the first FF: one
  // run, noted once.
  if (at < loadEnd && bytes[at] != 0xFF) NoteDataByte(dataBytes_, chunk.firstOffset + at);
  // Fills the buffer with the bytes up to the next FF, as many as fit.
  const auto fill = [&] {
    if (at >= loadEnd) return;
    std::uint64_t word = LoadBigEndian(bytes + at);
    const std::uint64_t ffs = FfBytes(word);
    unsigned taken = (kBufferBits - 1 - count) / 8;
    if (ffs != 0) {
      taken = std::min(taken, static_cast<unsigned>(std::countl_zero(ffs)) / 8);
      word &= ~(~std::uint64_t{0} >> (8 * taken));
    }
    // Without an FF all 8 bytes go in where they fit: the bits of a byte
    // that fits only in part are set again, the same, by the next load.
    window |= word >> count;
    count += 8 * taken;
    at += taken;
  };
  // The tables of each block of the MCU, found once.
  struct BlockTables {
    const JpegStepTable* dcSteps;
    const JpegStepTable* acSteps;
    const JpegAcGroupTable* acGroups;
    std::uint8_t component;
  };
  std::array<BlockTables, 10> tablesOfBlock;
  for (std::uint8_t b = 0; b < layout.blocksPerMcu && b < tablesOfBlock.size(); ++b) {
    const std::uint8_t c = layout.blockComponent[b];
    tablesOfBlock[b] = BlockTables{&DcSteps(layout, c), &AcSteps(layout, c),
                                   layout.decode->acGroups[layout.acTableOfComponent[c]], c};
  }
  std::uint8_t component = 0;
  const JpegStepTable* dcSteps = nullptr;
  const JpegStepTable* acSteps = nullptr;
  const JpegAcGroupTable* acGroups = nullptr;
  // The block that ends the segment is taken a step at a time, so that the
  // step that ends it is known: the break past it is told from it.
  bool groupsStand = false;
  const auto enterBlock = [&] {
    const BlockTables& tables = tablesOfBlock[block];
    component = tables.component;
    dcSteps = tables.dcSteps;
    acSteps = tables.acSteps;
    acGroups = tables.acGroups;
    groupsStand = mcus + 1 != goal || block + 1 != layout.blocksPerMcu;
  };
  // After a block's last step: false where it ends the segment.
  const auto endBlock = [&] {
    coefficient = 0;
    if (++block == layout.blocksPerMcu) {
      block = 0;
      if (++mcus == goal) return false;
    }
    enterBlock();
    return true;
  };
  enterBlock();
  constexpr unsigned kLookahead = jpeg_step::kLookaheadBits;
  constexpr unsigned kGroup = jpeg_step::kGroupBits;
  // A group's last step begins at most 11 bits after its first: with this
  // many bits waiting, each of its steps has the 32 that a decoder fed a
  // byte at a time waits for.
  constexpr unsigned kGroupedStep = kLongestStep + kGroup;
  // Takes the group of AC steps the next bits begin, where it stands.
  // Takes the group of AC steps the next bits begin, where it stands; an
  // entry of no group advances past any block, so that one test tells both.
  const auto takeGroup = [&] {
    const std::uint16_t group = acGroups->entries[window >> (kBufferBits - kGroup)];
    if (coefficient + jpeg_step::GroupAdvance(group) > 64) return false;
    window <<= jpeg_step::GroupBits(group);
    count -= jpeg_step::GroupBits(group);
    coefficient += jpeg_step::GroupAdvance(group);
    if ((group & jpeg_step::kGroupEndsBlock) != 0) coefficient = 64;
    return true;
  };
  // The AC steps of the block up to its end: false where one is not for
  // this loop, or the buffer runs short.
  unsigned lastStepBits = 0;
  const auto decodeAc = [&] {
    for (;;) {
      fill();
      if (count < kLongestStep) return false;
      // A fill leaves 56 bits or more, mostly enough for two groups.
      if (count >= kGroupedStep && groupsStand && takeGroup()) {
        if (coefficient == 64) return true;
        if (count < kGroupedStep) continue;
        if (takeGroup()) {
          if (coefficient == 64) return true;
          continue;
        }
      }
      const std::uint16_t entry = (*acSteps)[window >> (kBufferBits - kLookahead)];
      if (entry == 0) return false;
      if ((entry & jpeg_step::kEndOfBlock) != 0) {
        coefficient = 64;
      } else {
        // A run past the block's last coefficient: DecodeStep tells the
        // break.
        if (coefficient + jpeg_step::Advance(entry) > 64) return false;
        coefficient += jpeg_step::Advance(entry);
      }
      lastStepBits = jpeg_step::TakenBits(entry);
      window <<= lastStepBits;
      count -= lastStepBits;
      if (coefficient == 64) return true;
    }
  };
  // A block per turn: its DC difference, then its AC steps.
  for (;;) {
    if (coefficient == 0) {
      fill();
      if (count < kLongestStep) break;
      const std::uint16_t entry = (*dcSteps)[window >> (kBufferBits - kLookahead)];
      if (entry == 0) break;
      const unsigned stepBits = jpeg_step::TakenBits(entry);
      const unsigned extra = jpeg_step::ExtraBits(entry);
      const std::uint32_t raw =
          static_cast<std::uint32_t>(window >> (kBufferBits - stepBits)) & ((1u << extra) - 1);
      predictors[component] = AddToPredictor(predictors[component], ExtendSign(raw, extra));
      window <<= stepBits;
      count -= stepBits;
      coefficient = 1;
    }
    if (!decodeAc()) break;
    if (!endBlock()) {
      const std::uint64_t stepBit = (dataBytes_ + (at - firstAt)) * 8 - count - lastStepBits;
      chunk.goalStepByte = (stepBit + kLongestStep - 1) / 8;
      break;
    }
  }
  chunk.at = at;
  dataBytes_ += at - firstAt;
  bits_ = count == 0 ? 0 : window >> (kBufferBits - count);
  bitCount_ = static_cast<std::uint8_t>(count);
  coefficient_ = static_cast<std::uint8_t>(coefficient);
  blockInMcu_ = static_cast<std::uint8_t>(block);
  mcus_ = mcus;
  dcPredictors_ = predictors;
}

bool JpegScanDecoder::FinishSegment(std::uint64_t markerOffset) {
  while (mcus_ != segmentGoal_) {
    const std::uint8_t before = bitCount_;
    if (!DecodeStep()) {
      BreakAtBit(before, markerOffset);
      return false;
    }
  }
  const std::uint64_t mask = (std::uint64_t{1} << bitCount_) - 1;
  if (bitCount_ >= 8 || (bits_ & mask) != mask) {
    BreakAtBit(bitCount_, markerOffset);
    return false;
  }
  bits_ = 0;
  bitCount_ = 0;
  return true;
}

void JpegScanDecoder::TakeMarker(std::uint8_t code, std::uint64_t markerOffset) {
  const bool lastSegment = segmentGoal_ == layout_->totalMcus;
  if (IsRestart(code) && !lastSegment && code == jpeg_marker::kFirstRestart + nextRestart_) {
    if (!FinishSegment(markerOffset)) return;
    nextRestart_ = static_cast<std::uint8_t>((nextRestart_ + 1) % 8);
    dcPredictors_ = {};
    segmentGoal_ =
        std::min<std::uint32_t>(segmentGoal_ + layout_->restartInterval, layout_->totalMcus);
    return;
  }
  if (code == kEndOfImage && lastSegment) {
    if (!FinishSegment(markerOffset)) {
      TellShortEnd(markerOffset);
      return;
    }
    status_ = Status::kEnded;
    endOffset_ = markerOffset + 2;
    return;
  }
  Break(markerOffset, 0);
}

void JpegScanDecoder::TellShortEnd(std::uint64_t markerOffset) {
  // FinishSegment decoded every whole step the buffer held; the break it
  // told is the end of the bits, at an MCU boundary, with padding only left.
  const std::uint64_t mask = (std::uint64_t{1} << bitCount_) - 1;
  if (mcus_ == 0 || mcus_ >= layout_->totalMcus || blockInMcu_ != 0 || coefficient_ != 0 ||
      bitCount_ >= 8 || (bits_ & mask) != mask) {
    return;
  }
  mcusAtShortEnd_ = mcus_;
  endOffset_ = markerOffset + 2;
}

void JpegScanDecoder::PushByte(std::uint8_t byte, std::uint64_t offset) {
  bits_ = (bits_ << 8) | byte;
  bitCount_ = static_cast<std::uint8_t>(bitCount_ + 8);
  NoteDataByte(dataBytes_, offset);
  ++dataBytes_;
}

void JpegScanDecoder::TakeByte(Chunk& chunk) {
  const std::uint64_t offset = chunk.firstOffset + chunk.at;
  const std::uint8_t byte = chunk.bytes[chunk.at++];
  if (afterFf_) {
    if (byte == 0x00) {
      afterFf_ = false;
      PushByte(0xFF, ffOffset_);
    } else if (byte != 0xFF) {
      afterFf_ = false;
      nextOffset_ = offset + 1;
      TakeMarker(byte, ffOffset_);
    } else {
      // Fill: the marker's FF is this one.
      ffOffset_ = offset;
    }
  } else if (byte == 0xFF) {
    afterFf_ = true;
    ffOffset_ = offset;
  } else {
    PushByte(byte, offset);
  }
}

void JpegScanDecoder::Feed(std::span<const std::uint8_t> bytes) {
  if (status_ != Status::kDecoding) return;
  Chunk chunk;
  chunk.bytes = bytes;
  chunk.firstOffset = nextOffset_;
  chunk.firstDataByte = dataBytes_;
  chunk.startsAfterFf = afterFf_;
  // Bytes are taken one at a time only where the fast loop cannot go on, so
  // the buffer then holds fewer than 32 bits (8 past the segment's last MCU)
  // and never overflows.
  static_assert(kLongestStep + 8 <= kBufferBits);
  while (status_ == Status::kDecoding) {
    if (mcus_ == segmentGoal_) {
      // Past the segment's last MCU only the padding of one byte may stand,
      // and a decoder fed a byte at a time looks once a byte came.
      if (bitCount_ >= 8 && dataBytes_ > chunk.firstDataByte) {
        BreakPastGoal(chunk);
        return;
      }
    } else {
      DecodeFast(chunk);
      if (mcus_ == segmentGoal_) continue;
      if (bitCount_ >= kLongestStep) {
        // A step the step tables do not give: read the long way.
        const std::uint64_t stepBit = FirstWaitingBit();
        if (!DecodeStep()) {
          BreakAtStep(chunk, stepBit);
          return;
        }
        if (mcus_ == segmentGoal_) chunk.goalStepByte = (stepBit + kLongestStep - 1) / 8;
        continue;
      }
    }
    if (chunk.at == bytes.size()) break;
    TakeByte(chunk);
  }
  if (status_ == Status::kDecoding) nextOffset_ = chunk.firstOffset + bytes.size();
}

namespace {

// What decides how the next bytes decode, as one tuple; the bits above the
// waiting ones are left over from earlier bytes and do not count.
auto CourseOf(const JpegCodedLayout& layout, std::uint64_t nextOffset, std::uint64_t bits,
              std::uint8_t bitCount, std::uint8_t blockInMcu, std::uint8_t coefficient,
              std::uint8_t nextRestart, bool afterFf, std::uint32_t mcus, std::uint8_t status) {
  const std::uint64_t waiting = bitCount == 0 ? 0 : bits & (~std::uint64_t{0} >> (64 - bitCount));
  const std::uint32_t inInterval = layout.restartInterval == 0 ? 0 : mcus % layout.restartInterval;
  return std::tuple(nextOffset, waiting, bitCount, blockInMcu, coefficient, nextRestart, afterFf,
                    inInterval, status);
}

}  // namespace

bool JpegScanDecoder::SameCourse(const JpegScanDecoder& other) const {
  return !CourseBefore(other) && !other.CourseBefore(*this);
}

bool JpegScanDecoder::CourseBefore(const JpegScanDecoder& other) const {
  return CourseOf(*layout_, nextOffset_, bits_, bitCount_, blockInMcu_, coefficient_, nextRestart_,
                  afterFf_, mcus_, static_cast<std::uint8_t>(status_)) <
         CourseOf(*other.layout_, other.nextOffset_, other.bits_, other.bitCount_,
                  other.blockInMcu_, other.coefficient_, other.nextRestart_, other.afterFf_,
                  other.mcus_, static_cast<std::uint8_t>(other.status_));
}
