/*
 * Finds a JPEG's end with a state machine kept wholly in members, so that a chunk may stop at any
 * byte. Feed runs it: marker codes go to TakeMarker or TakeEntropyMarker, segment bodies are
 * stepped over while a few of their bytes are kept, and SegmentEnded chooses between a next marker
 * and coded data. Offsets count from the first byte fed, so chunks must follow one another without
 * gaps.
 */
#include "jpeg/jpeg_image_end.h"

#include <algorithm>
#include <cstring>

#include "jpeg/coded_data_scan.h"
#include "jpeg/jpeg_markers.h"

namespace {

using jpeg_marker::IsRestart;
using jpeg_marker::IsSequentialFrame;
using jpeg_marker::IsStartOfFrame;
using jpeg_marker::IsTableOrMiscSegment;
using jpeg_marker::kApplication2;
using jpeg_marker::kEndOfImage;
using jpeg_marker::kNumberOfLines;
using jpeg_marker::kStartOfImage;
using jpeg_marker::kStartOfScan;

constexpr std::uint8_t kApplication0 = 0xE0;
constexpr std::uint8_t kApplication1 = 0xE1;

bool IsStuffingOrRestart(std::uint8_t code) { return code == 0x00 || IsRestart(code); }

// Where the one byte the walk reads stands in a segment's body: the number
// of components in a frame (after the precision, the height and the width)
// and in a scan (first).
constexpr std::uint32_t kFrameComponentsIndex = 5;
constexpr std::uint32_t kScanComponentsIndex = 0;

}  // namespace

void JpegImageEnd::Fail(std::uint64_t at) {
  state_ = State::kFailed;
  brokeAt_ = at;
}

void JpegImageEnd::TakeMarker(std::uint8_t code) {
  if (onlyEndLeft_ && code != kEndOfImage) {
    Fail(markerAt_);
    return;
  }
  if (code == kEndOfImage) {
    if (scanSeen_) {
      state_ = State::kEnded;
    } else {
      Fail(markerAt_);
    }
    return;
  }
  bool allowed = IsTableOrMiscSegment(code);
  if (IsStartOfFrame(code)) {
    allowed = !frameSeen_;
    frameSeen_ = true;
  } else if (code == kStartOfScan) {
    allowed = frameSeen_;
    scanSeen_ = true;
  } else if (code == kNumberOfLines) {
    allowed = scanSeen_;
  }
  segmentIsScan_ = code == kStartOfScan;
  keepingIndex_ = code == kApplication2 && indexState_ == Index::kNone;
  segmentCode_ = code;
  watching_ = IsStartOfFrame(code) || code == kStartOfScan;
  watchedIndex_ = IsStartOfFrame(code) ? kFrameComponentsIndex : kScanComponentsIndex;
  // Cleared so that a body too short to hold the count leaves 0, which SegmentEnded does not take
  // for a sole scan.
  watchedByte_ = 0;
  if (!allowed) {
    Fail(markerAt_);
    return;
  }
  // 0 can stand for "none yet" because the start of image takes the first two bytes, so no
  // segment's marker lies at 0.
  if (codedDataReached_ && firstSegmentAfterCodedData_ == 0) {
    firstSegmentAfterCodedData_ = markerAt_;
  }
  segmentAt_ = markerAt_;
  state_ = State::kLengthHigh;
}

void JpegImageEnd::KeepSegmentHead(const std::uint8_t* at, std::uint32_t step) {
  // bodyPassed_ must still be the count before this step: with 4 passed and a step of 3, at[0] to
  // at[2] go to places 4 to 6.
  for (std::uint32_t i = bodyPassed_; i < kHeadBytes && i - bodyPassed_ < step; ++i) {
    segmentHead_[i] = at[i - bodyPassed_];
  }
}

bool JpegImageEnd::SplitSegmentRanPast(std::uint64_t unit) const {
  if (!Failed() || ReachedCodedData() || !BrokeWhereMarkerDue() || !LastSegmentIsExifOrJfif()) {
    return false;
  }
  const std::uint64_t identified = segmentBodyAt_ + kHeadBytes;
  // Rounds up to a multiple of `unit`, which must not be 0. With a body at 24, the head ends at
  // 34; for a unit of 4096 the boundary is 4096, so a break at 5000 gives true and one at 4000
  // false.
  const std::uint64_t boundary = (identified + unit - 1) / unit * unit;
  return boundary < brokeAt_;
}

bool JpegImageEnd::LastSegmentIsExifOrJfif() const {
  // Exif's identifier, then its TIFF header's byte order and magic number;
  // JFIF's, then its major version.
  static constexpr std::uint8_t kExifIntel[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0};
  static constexpr std::uint8_t kExifMotorola[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A};
  static constexpr std::uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0, 1};
  const auto begins = [&](std::span<const std::uint8_t> with) {
    // Compares over the identifier's length alone, so none may be longer than kHeadBytes.
    return std::equal(with.begin(), with.end(), segmentHead_.begin());
  };
  if (segmentCode_ == kApplication1) return begins(kExifIntel) || begins(kExifMotorola);
  if (segmentCode_ == kApplication0) return begins(kJfif);
  return false;
}

void JpegImageEnd::TakeSoleScanMarker(std::uint8_t code) {
  if (code == 0x00) {
    state_ = State::kEntropyData;
  } else if (code == 0xFF) {
    // Fill before a marker: the caller moved the marker's FF on.
  } else if (IsRestart(code)) {
    // Their order is the decoder's to check: the search for the end steps
    // over them without a look.
    state_ = State::kEntropyData;
  } else if (code == kEndOfImage || code == kNumberOfLines) {
    TakeMarker(code);
    // Set after TakeMarker, which would otherwise refuse the number-of-lines marker itself.
    onlyEndLeft_ = code == kNumberOfLines;
  } else {
    Fail(markerAt_);
  }
}

void JpegImageEnd::KeepWatchedByte(const std::uint8_t* at, std::uint32_t step) {
  // The first test keeps the unsigned subtraction from wrapping. For index 5 with 3 bytes passed
  // and a step of 4, the byte is at[2].
  if (watching_ && watchedIndex_ >= bodyPassed_ && watchedIndex_ - bodyPassed_ < step) {
    watchedByte_ = at[watchedIndex_ - bodyPassed_];
    watching_ = false;
  }
  bodyPassed_ += step;
}

void JpegImageEnd::SegmentEnded() {
  if (keepingIndex_) ReadIndex();
  if (IsStartOfFrame(segmentCode_)) {
    // Moved out here because the next segment's marker clears watchedByte_, and the scan's count
    // is compared with this one.
    frameComponents_ = watchedByte_;
    progressiveFrame_ = !IsSequentialFrame(segmentCode_);
  }
  if (!segmentIsScan_) {
    state_ = State::kMarkerFf;
    return;
  }
  if (!codedDataReached_) {
    // Judged once, at the first scan, where watchedByte_ is the scan's own count: 3 of a
    // sequential frame's 3 components make it the sole scan, 1 of 3 does not.
    soleScan_ = !progressiveFrame_ && frameComponents_ != 0 && watchedByte_ == frameComponents_;
    codedDataReached_ = true;
  }
  state_ = State::kEntropyData;
}

void JpegImageEnd::KeepIndexBytes(const std::uint8_t* at, std::uint32_t step) {
  // Bytes past kIndexBytes are dropped: with 1000 kept and a step of 100, only 24 more are copied.
  const std::size_t room = kIndexBytes - indexBytesKept_;
  const std::size_t kept = std::min<std::size_t>(room, step);
  std::memcpy(indexBytes_.data() + indexBytesKept_, at, kept);
  indexBytesKept_ = static_cast<std::uint16_t>(indexBytesKept_ + kept);
}

// Only the first APP2 segment that is an index counts: that of the first
// image. Others are ICC profiles or FlashPix data.
void JpegImageEnd::ReadIndex() {
  keepingIndex_ = false;
  const std::span<const std::uint8_t> kept(indexBytes_.data(), indexBytesKept_);
  // `kept` already has its size, so the count is reset before the early return, and the next APP2
  // segment fills the buffer from its start.
  indexBytesKept_ = 0;
  if (!IsMultiPictureSegment(kept)) return;
  indexState_ = ReadMultiPictureIndex(kept, indexBodyOffset_, &index_) == IndexReading::kSound
                    ? Index::kSound
                    : Index::kUnsound;
}

void JpegImageEnd::TakeEntropyMarker(std::uint8_t code) {
  // In a sole scan this is stricter: a table or another scan fails there, while otherwise it goes
  // to TakeMarker as a segment. A further FF is fill and leaves the state as it is.
  if (soleScan_) {
    TakeSoleScanMarker(code);
  } else if (IsStuffingOrRestart(code)) {
    state_ = State::kEntropyData;
  } else if (code != 0xFF) {
    TakeMarker(code);
  }
}

void JpegImageEnd::Feed(std::span<const std::uint8_t> bytes) {
  if (Settled()) return;
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  const std::uint8_t* at = begin;
  // The offset of `p` from the first byte of the image.
  const auto offsetOf = [&](const std::uint8_t* p) {
    return fed_ + static_cast<std::uint64_t>(p - begin);
  };
  while (at != end && !Settled() && !(headerOnly_ && codedDataReached_)) {
    switch (state_) {
      case State::kStartFf:
        if (*at++ == 0xFF) {
          state_ = State::kStartD8;
        } else {
          Fail(0);
        }
        break;
      case State::kStartD8:
        if (*at++ == kStartOfImage) {
          state_ = State::kMarkerFf;
        } else {
          Fail(0);
        }
        break;
      case State::kMarkerFf:
        if (*at == 0xFF) {
          markerAt_ = offsetOf(at++);
          state_ = State::kMarkerCode;
        } else {
          Fail(offsetOf(at));
          brokeWhereMarkerDue_ = !codedDataReached_;
        }
        break;
      case State::kMarkerCode: {
        const std::uint8_t code = *at;
        // Of several FFs the last one counts as the marker's: with FFs at 20 and 21 and the code
        // at 22, markerAt_ is 21.
        if (code == 0xFF) {
          markerAt_ = offsetOf(at);
        } else {
          TakeMarker(code);
        }
        ++at;
        break;
      }
      case State::kLengthHigh:
        lengthHigh_ = *at++;
        state_ = State::kLengthLow;
        break;
      case State::kLengthLow: {
        // The length counts its own two bytes: 00 10 is 16, which leaves a body of 14.
        const std::uint32_t length = (std::uint32_t{lengthHigh_} << 8) | *at++;
        if (length < 2) {
          Fail(markerAt_);
        } else {
          bodyLeft_ = length - 2;
          bodyPassed_ = 0;
          indexBodyOffset_ = offsetOf(at);
          segmentBodyAt_ = indexBodyOffset_;
          segmentHead_.fill(0);
          state_ = State::kSegmentBody;
        }
        break;
      }
      case State::kSegmentBody: {
        // A length of 2 leaves an empty body: the step is 0 and the segment ends without taking a
        // byte, though only once a further byte is there to keep the loop running.
        const auto step = static_cast<std::uint32_t>(std::min<std::size_t>(bodyLeft_, end - at));
        if (keepingIndex_) KeepIndexBytes(at, step);
        // This must come before KeepWatchedByte, which moves bodyPassed_ on; both find their place
        // in the chunk by it.
        KeepSegmentHead(at, step);
        KeepWatchedByte(at, step);
        at += step;
        bodyLeft_ -= step;
        if (bodyLeft_ == 0) {
          // Asked before SegmentEnded, which sets codedDataReached_ and would make the first scan
          // look like a later one.
          const bool firstScan = segmentIsScan_ && !codedDataReached_;
          SegmentEnded();
          if (firstScan) codedDataOffset_ = offsetOf(at);
        }
        break;
      }
      case State::kEntropyData:
        at = begin + FindCodedDataEnd(bytes, static_cast<std::size_t>(at - begin));
        if (at != end) {
          markerAt_ = offsetOf(at++);
          state_ = State::kEntropyAfterFf;
        }
        break;
      case State::kEntropyAfterFf:
        if (*at == 0xFF) markerAt_ = offsetOf(at);
        TakeEntropyMarker(*at++);
        break;
      case State::kEnded:
      case State::kFailed:
        break;
    }
  }
  // Counts only the bytes taken. After FeedHeader stops early, the next call must begin at offset
  // Taken(), or the walk would skip bytes and its offsets would be wrong.
  fed_ += static_cast<std::uint64_t>(at - begin);
  // The loop stops at the marker that ends the walk, so the bytes fed so far
  // are the image.
  if (state_ == State::kEnded) length_ = fed_;
}
