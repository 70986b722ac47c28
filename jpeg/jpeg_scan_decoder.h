#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "jpeg/jpeg_coded_layout.h"

// Decodes the entropy-coded data of a baseline image for real, to tell how
// far it is sound: each Huffman code must be one of the image's own tables',
// each block's coefficients must stay within 64, each restart marker must
// come with its number after exactly the restart interval's MCUs, and the end
// of image must come after exactly the frame's MCUs, with no more than the
// padding bits of one byte, all ones, before any marker. No pixels are made.
//
// The decoder is fed the coded data in any chunking, with the same outcome.
// Its whole state is a small value (the bit buffer, the DC predictors, the
// MCU count, the place in the MCU and in the block, where the bytes in the
// buffer lie): a copy taken between two chunks resumes from there with other
// bytes, as the search for the rest of a fragmented image does at each
// cluster boundary, without decoding the first fragment again. The layout it
// reads (with its step tables) must outlive it and every copy.
//
// It decodes as libjpeg's entropy decoder does: the buffer takes up to 7
// bytes at once where the next 8 hold no FF, and a step is one look-up in
// the table's steps. At the end of each Feed its state is the one a decoder
// fed a byte at a time would have, so that copies compare by their course
// and a break is told at the same byte whatever the chunking: every step
// with 32 bits waiting decoded, none with fewer (but at a marker).
class JpegScanDecoder {
 public:
  enum class Status : std::uint8_t {
    kDecoding,  // sound so far, wants more bytes
    kEnded,     // end of image after exactly the frame's MCUs
    kBroken,    // the coded data stopped being valid; see BreakOffset
  };

  // `firstOffset` is the offset given to the first byte fed (the image's
  // coded data offset, or an offset in the source): every offset the decoder
  // tells counts from it.
  JpegScanDecoder(const JpegCodedLayout& layout, std::uint64_t firstOffset);

  // The next bytes of the coded data; once the decoder has ended or broken,
  // bytes change nothing.
  void Feed(std::span<const std::uint8_t> bytes);

  // Gives the next byte fed another offset: the continuation of a fragment
  // lies elsewhere in the source.
  void MoveTo(std::uint64_t offset) { nextOffset_ = offset; }

  Status status() const { return status_; }
  // The layout it decodes by, whose decoding tables must be there while it
  // is fed.
  const JpegCodedLayout& layout() const { return *layout_; }
  // The MCUs decoded whole so far.
  std::uint32_t mcus() const { return mcus_; }
  // The offset of the next byte to feed.
  std::uint64_t nextOffset() const { return nextOffset_; }
  // Where the coded data stopped being valid: the byte, and the bit in it
  // (0 the most significant), where the code, the coefficient or the marker
  // that could not stand begins.
  std::uint64_t breakOffset() const { return breakOffset_; }
  std::uint8_t breakBit() const { return breakBit_; }
  // Just past the end-of-image marker, once ended.
  std::uint64_t endOffset() const { return endOffset_; }
  // Where an end of image came after whole MCUs and sound padding, but with
  // fewer MCUs than the frame's (a break all the same): how many, and where
  // it ends (endOffset). 0 where no such end came. A search that follows
  // several continuations on one course, each with its own MCU count, asks
  // this of the one with the fewest.
  std::uint32_t mcusAtShortEnd() const { return mcusAtShortEnd_; }
  // Whether this decoder and `other` (of the same layout) will take any
  // further bytes alike, breaking or ending at the same byte: the same bits
  // waiting, the same place in the MCU and the block, the same restart
  // marker due at the same point of its interval. Their MCU counts and DC
  // predictors may differ: neither changes how the bytes decode, only the
  // count at the end.
  bool SameCourse(const JpegScanDecoder& other) const;
  // An order of decoders by their course: decoders on the same course are
  // next to each other in it.
  bool CourseBefore(const JpegScanDecoder& other) const;
  // Gives the decoder another MCU count, as a search does for one of the
  // continuations a decoder follows on one course. Only for an image
  // without restart intervals, whose decoding does not hang on the count.
  void SetMcus(std::uint32_t mcus) { mcus_ = mcus; }
  // The DC value (the predictor) of the last block of each component, kept
  // modulo 2^16 as the 16 bits of a coefficient hold it.
  std::int32_t lastDc(std::uint8_t component) const { return dcPredictors_[component]; }

 private:
  // The bytes of one Feed, and where they stand; lives only during it.
  struct Chunk;
  // Consecutive data bytes (the bytes in the bit buffer, stuffing removed)
  // that lie next to each other in the source: the first one's number since
  // the scan began, and its offset.
  struct DataRun {
    std::uint64_t firstIndex = 0;
    std::uint64_t firstOffset = 0;
  };

  // Decodes a block at a time through the step tables while 32 bits or more
  // wait, filling the buffer from 8-byte words of the chunk with the bytes
  // before the next FF; returns at a step it cannot take so (to DecodeStep),
  // at the segment's last MCU, or where an FF or the chunk's last 8 bytes
  // leave fewer than 32 bits.
  void DecodeFast(Chunk& chunk);
  // Takes the chunk's next byte: a data byte, stuffing, fill or a marker.
  void TakeByte(Chunk& chunk);
  // The break of a step that cannot stand, or of bits past the segment's
  // last MCU, told as a decoder fed a byte at a time tells it: at the byte
  // whose arrival shows it.
  void BreakAtStep(const Chunk& chunk, std::uint64_t stepBit);
  void BreakPastGoal(const Chunk& chunk);
  // The data byte of this number is one of the buffer's: its offset, and
  // the offset just past the bytes that gave it.
  std::uint64_t OffsetOfDataByte(std::uint64_t index) const;
  std::uint64_t AfterDataByte(const Chunk& chunk, std::uint64_t index) const;
  // Notes where the data byte of this number lies, a run where it does not
  // follow the one before.
  void NoteDataByte(std::uint64_t index, std::uint64_t offset);

  // One decoding step from the bits in the buffer: a DC difference, one AC
  // run and size with its extra bits, or an end of block. False where the
  // step's code is no code of the table, its bits are not all there, or it
  // breaks the block.
  bool DecodeStep();
  // At a marker: decode what the buffer holds up to the segment's last MCU;
  // what is left must be the padding of one byte, all ones.
  bool FinishSegment(std::uint64_t markerOffset);
  void TakeMarker(std::uint8_t code, std::uint64_t markerOffset);
  // After an end of image that came too early: whether it came after whole
  // MCUs, to tell mcusAtShortEnd.
  void TellShortEnd(std::uint64_t markerOffset);
  // Puts a data byte into the buffer, without decoding.
  void PushByte(std::uint8_t byte, std::uint64_t offset);
  // The absolute number of the first waiting bit.
  std::uint64_t FirstWaitingBit() const { return dataBytes_ * 8 - bitCount_; }
  void Break(std::uint64_t offset, std::uint8_t bit);
  // A break at the bit this many bits before the end of the buffer, or, where
  // that is none, at `offsetIfNone`.
  void BreakAtBit(std::uint32_t bitsBack, std::uint64_t offsetIfNone = 0);

  const JpegCodedLayout* layout_;
  Status status_ = Status::kDecoding;
  bool afterFf_ = false;
  std::uint8_t bitCount_ = 0;
  std::uint8_t blockInMcu_ = 0;
  // The coefficient next to decode in the current block: 0 is the DC.
  std::uint8_t coefficient_ = 0;
  std::uint8_t nextRestart_ = 0;
  std::uint8_t breakBit_ = 0;
  // The bits not yet decoded, most significant first, in the low bitCount_.
  std::uint64_t bits_ = 0;
  std::uint32_t mcus_ = 0;
  // The MCU count the current segment (up to the next restart marker, or the
  // end of image) ends at: only a marker may follow it.
  std::uint32_t segmentGoal_ = 0;
  std::uint32_t mcusAtShortEnd_ = 0;
  std::array<std::int16_t, 4> dcPredictors_{};
  // Data bytes taken into the buffer since the scan began, and the last
  // eight runs they lie in, newest at newestRun_: the buffer holds at most
  // eight bytes, so these cover them. A run is noted only where a byte does
  // not follow the one before it (stuffing, a marker, a move), not per byte.
  // Before the first byte the runs are all {0, 0}: the first byte, at offset
  // 0 or not, then needs no run of its own or gets one.
  std::uint64_t dataBytes_ = 0;
  std::array<DataRun, 8> runs_{};
  std::uint8_t newestRun_ = 0;
  std::uint64_t nextOffset_ = 0;
  std::uint64_t ffOffset_ = 0;
  std::uint64_t breakOffset_ = 0;
  std::uint64_t endOffset_ = 0;
};
