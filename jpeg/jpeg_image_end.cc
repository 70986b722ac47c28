#include "jpeg/jpeg_image_end.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kNumberOfLines = 0xDC;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// C0-CF less DHT (C4), the reserved JPG (C8) and DAC (CC).
bool IsStartOfFrame(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The segments that may stand among the tables, before the frame or between
// scans: DHT, DAC, DQT, DRI, APP0-APP15 and COM. The hierarchical markers (DHP,
// EXP) are left out: a hierarchical image has several frames, which the walk
// does not follow.
bool IsTableOrMiscSegment(std::uint8_t code) {
  return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDD ||
         (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

bool IsStuffingOrRestart(std::uint8_t code) { return code == 0x00 || IsRestart(code); }

// The first FF in [at, end) of entropy-coded data that is not stuffing or a
// restart marker, or the FF at end - 1 whose next byte is not fed yet; end
// when there is none. Most FF bytes there are stuffed (FF 00) or restart
// markers; those are passed here, not one by one round the walk's switch.
const std::uint8_t* FindScanEnd(const std::uint8_t* at, const std::uint8_t* end) {
  for (;;) {
    const void* found = std::memchr(at, 0xFF, static_cast<std::size_t>(end - at));
    if (found == nullptr) return end;
    at = static_cast<const std::uint8_t*>(found);
    if (at + 1 == end || !IsStuffingOrRestart(at[1])) return at;
    at += 2;
  }
}

}  // namespace

void JpegImageEnd::TakeMarker(std::uint8_t code) {
  if (code == kEndOfImage) {
    state_ = scanSeen_ ? State::kEnded : State::kFailed;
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
  state_ = allowed ? State::kLengthHigh : State::kFailed;
}

void JpegImageEnd::TakeEntropyMarker(std::uint8_t code) {
  if (IsStuffingOrRestart(code)) {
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
  while (at != end && !Settled()) {
    switch (state_) {
      case State::kStartFf:
        state_ = *at++ == 0xFF ? State::kStartD8 : State::kFailed;
        break;
      case State::kStartD8:
        state_ = *at++ == kStartOfImage ? State::kMarkerFf : State::kFailed;
        break;
      case State::kMarkerFf:
        state_ = *at++ == 0xFF ? State::kMarkerCode : State::kFailed;
        break;
      case State::kMarkerCode: {
        const std::uint8_t code = *at++;
        if (code != 0xFF) TakeMarker(code);
        break;
      }
      case State::kLengthHigh:
        lengthHigh_ = *at++;
        state_ = State::kLengthLow;
        break;
      case State::kLengthLow: {
        const std::uint32_t length = (std::uint32_t{lengthHigh_} << 8) | *at++;
        if (length < 2) {
          state_ = State::kFailed;
        } else {
          bodyLeft_ = length - 2;
          state_ = State::kSegmentBody;
        }
        break;
      }
      case State::kSegmentBody: {
        const auto step = static_cast<std::uint32_t>(std::min<std::size_t>(bodyLeft_, end - at));
        at += step;
        bodyLeft_ -= step;
        if (bodyLeft_ == 0) state_ = segmentIsScan_ ? State::kEntropyData : State::kMarkerFf;
        break;
      }
      case State::kEntropyData:
        at = FindScanEnd(at, end);
        if (at != end) {
          ++at;
          state_ = State::kEntropyAfterFf;
        }
        break;
      case State::kEntropyAfterFf:
        TakeEntropyMarker(*at++);
        break;
      case State::kEnded:
      case State::kFailed:
        break;
    }
  }
  fed_ += static_cast<std::uint64_t>(at - begin);
  // The loop stops at the marker that ends the walk, so the bytes fed so far
  // are the image.
  if (state_ == State::kEnded) length_ = fed_;
}
