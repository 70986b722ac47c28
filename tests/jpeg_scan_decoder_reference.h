#pragma once

// The entropy decoder as it was first written, a byte at a time, kept as the
// plain reference the fast one is held to: every outcome (status, MCUs, break
// byte and bit, end, next offset, course) must be the same, in any chunking.
// Its one change since: the DC predictor is kept modulo 2^16.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <tuple>

#include "jpeg/jpeg_coded_layout.h"

namespace scan_reference {

class ReferenceScanDecoder {
 public:
  enum class Status : std::uint8_t {
    kDecoding,  // sound so far, wants more bytes
    kEnded,     // end of image after exactly the frame's MCUs
    kBroken,    // the coded data stopped being valid; see BreakOffset
  };

  ReferenceScanDecoder(const JpegCodedLayout& layout, std::uint64_t firstOffset);

  void Feed(std::span<const std::uint8_t> bytes);

  void MoveTo(std::uint64_t offset) { nextOffset_ = offset; }

  Status status() const { return status_; }
  std::uint32_t mcus() const { return mcus_; }
  std::uint64_t nextOffset() const { return nextOffset_; }
  std::uint64_t breakOffset() const { return breakOffset_; }
  std::uint8_t breakBit() const { return breakBit_; }
  std::uint64_t endOffset() const { return endOffset_; }
  std::uint32_t mcusAtShortEnd() const { return mcusAtShortEnd_; }
  bool SameCourse(const ReferenceScanDecoder& other) const;
  bool CourseBefore(const ReferenceScanDecoder& other) const;
  void SetMcus(std::uint32_t mcus) { mcus_ = mcus; }
  std::int32_t lastDc(std::uint8_t component) const { return dcPredictors_[component]; }

 private:
  bool DecodeStep();
  void DecodeAvailable();
  bool FinishSegment(std::uint64_t markerOffset);
  void TakeMarker(std::uint8_t code, std::uint64_t markerOffset);
  void TellShortEnd(std::uint64_t markerOffset);
  void PushByte(std::uint8_t byte, std::uint64_t offset);
  void Break(std::uint64_t offset, std::uint8_t bit);
  void BreakAtBit(std::uint32_t bitsBack, std::uint64_t offsetIfNone = 0);

  const JpegCodedLayout* layout_;
  Status status_ = Status::kDecoding;
  bool afterFf_ = false;
  std::uint8_t bitCount_ = 0;
  std::uint8_t blockInMcu_ = 0;
  std::uint8_t coefficient_ = 0;
  std::uint8_t nextRestart_ = 0;
  std::uint8_t breakBit_ = 0;
  std::uint64_t bits_ = 0;
  std::uint32_t mcus_ = 0;
  std::uint32_t segmentGoal_ = 0;
  std::uint32_t mcusAtShortEnd_ = 0;
  std::array<std::int16_t, 4> dcPredictors_{};
  std::uint64_t dataBytes_ = 0;
  std::array<std::uint64_t, 8> dataByteOffsets_{};
  std::uint64_t nextOffset_ = 0;
  std::uint64_t ffOffset_ = 0;
  std::uint64_t breakOffset_ = 0;
  std::uint64_t endOffset_ = 0;
};

inline constexpr std::uint8_t kEndOfImage = 0xD9;
// A step reads at most a code of 16 bits and 16 extra bits.
inline constexpr std::uint8_t kLongestStep = 32;
inline constexpr std::uint8_t kBufferBits = 64;

inline bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// The value of `size` extra bits, as the coded differences and coefficients
// give them: a leading 0 bit means a negative value.
inline std::int32_t ExtendSign(std::uint32_t raw, std::uint8_t size) {
  if (size == 0) return 0;
  if (raw < (1u << (size - 1))) return static_cast<std::int32_t>(raw) - (1 << size) + 1;
  return static_cast<std::int32_t>(raw);
}

inline std::uint32_t FirstSegmentGoal(const JpegCodedLayout& layout) {
  if (layout.restartInterval == 0) return layout.totalMcus;
  return std::min<std::uint32_t>(layout.restartInterval, layout.totalMcus);
}

inline ReferenceScanDecoder::ReferenceScanDecoder(const JpegCodedLayout& layout,
                                                  std::uint64_t firstOffset)
    : layout_(&layout), segmentGoal_(FirstSegmentGoal(layout)), nextOffset_(firstOffset) {
  if (layout.coding != JpegCodedLayout::Coding::kBaseline || layout.blocksPerMcu == 0 ||
      layout.totalMcus == 0) {
    Break(firstOffset, 0);
  }
}

inline void ReferenceScanDecoder::Break(std::uint64_t offset, std::uint8_t bit) {
  status_ = Status::kBroken;
  breakOffset_ = offset;
  breakBit_ = bit;
}

inline void ReferenceScanDecoder::BreakAtBit(std::uint32_t bitsBack, std::uint64_t offsetIfNone) {
  if (bitsBack == 0) {
    Break(offsetIfNone, 0);
    return;
  }
  // The bit lies in one of the last eight data bytes taken, whose offsets
  // are kept: the buffer never holds more.
  const std::uint64_t bitIndex = dataBytes_ * 8 - bitsBack;
  Break(dataByteOffsets_[(bitIndex / 8) % 8], static_cast<std::uint8_t>(bitIndex % 8));
}

inline bool ReferenceScanDecoder::DecodeStep() {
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
    dcPredictors_[component] = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(dcPredictors_[component] + ExtendSign(raw, size)));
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

inline void ReferenceScanDecoder::DecodeAvailable() {
  while (bitCount_ >= kLongestStep && mcus_ != segmentGoal_) {
    const std::uint8_t before = bitCount_;
    if (!DecodeStep()) {
      BreakAtBit(before);
      return;
    }
  }
  // Past the segment's last MCU only the padding of one byte may stand.
  if (mcus_ == segmentGoal_ && bitCount_ >= 8) BreakAtBit(bitCount_);
}

inline bool ReferenceScanDecoder::FinishSegment(std::uint64_t markerOffset) {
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

inline void ReferenceScanDecoder::TakeMarker(std::uint8_t code, std::uint64_t markerOffset) {
  const bool lastSegment = segmentGoal_ == layout_->totalMcus;
  if (IsRestart(code) && !lastSegment && code == 0xD0 + nextRestart_) {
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

inline void ReferenceScanDecoder::TellShortEnd(std::uint64_t markerOffset) {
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

inline void ReferenceScanDecoder::PushByte(std::uint8_t byte, std::uint64_t offset) {
  bits_ = (bits_ << 8) | byte;
  bitCount_ = static_cast<std::uint8_t>(bitCount_ + 8);
  dataByteOffsets_[dataBytes_ % 8] = offset;
  ++dataBytes_;
  // Decoding keeps fewer than 32 bits waiting, or stops with fewer than 8
  // at the segment's end, so the buffer never overflows.
  static_assert(kLongestStep + 8 <= kBufferBits);
  if (bitCount_ >= kLongestStep || mcus_ == segmentGoal_) DecodeAvailable();
}

inline void ReferenceScanDecoder::Feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (status_ != Status::kDecoding) return;
    const std::uint64_t offset = nextOffset_++;
    if (afterFf_) {
      if (byte == 0x00) {
        afterFf_ = false;
        PushByte(0xFF, ffOffset_);
      } else if (byte != 0xFF) {
        afterFf_ = false;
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
}

// What decides how the next bytes decode, as one tuple; the bits above the
// waiting ones are left over from earlier bytes and do not count.
inline auto CourseOf(const JpegCodedLayout& layout, std::uint64_t nextOffset, std::uint64_t bits,
                     std::uint8_t bitCount, std::uint8_t blockInMcu, std::uint8_t coefficient,
                     std::uint8_t nextRestart, bool afterFf, std::uint32_t mcus,
                     std::uint8_t status) {
  const std::uint64_t waiting = bitCount == 0 ? 0 : bits & (~std::uint64_t{0} >> (64 - bitCount));
  const std::uint32_t inInterval = layout.restartInterval == 0 ? 0 : mcus % layout.restartInterval;
  return std::tuple(nextOffset, waiting, bitCount, blockInMcu, coefficient, nextRestart, afterFf,
                    inInterval, status);
}

inline bool ReferenceScanDecoder::SameCourse(const ReferenceScanDecoder& other) const {
  return !CourseBefore(other) && !other.CourseBefore(*this);
}

inline bool ReferenceScanDecoder::CourseBefore(const ReferenceScanDecoder& other) const {
  return CourseOf(*layout_, nextOffset_, bits_, bitCount_, blockInMcu_, coefficient_, nextRestart_,
                  afterFf_, mcus_, static_cast<std::uint8_t>(status_)) <
         CourseOf(*other.layout_, other.nextOffset_, other.bits_, other.bitCount_,
                  other.blockInMcu_, other.coefficient_, other.nextRestart_, other.afterFf_,
                  other.mcus_, static_cast<std::uint8_t>(other.status_));
}

}  // namespace scan_reference

using scan_reference::ReferenceScanDecoder;
