#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "jpeg/multi_picture_index.h"

// Walks the structure of the JPEG at the head of a piece, fed the piece's
// bytes in order, and finds where the image ends: the offset just past its
// end-of-image marker (FF D9).
//
// The walk follows the markers from the piece's first byte: start of image,
// marker segments by their lengths (so that a thumbnail inside an APPn
// segment, with its own FF D8 ... FF D9, is stepped over whole), the
// entropy-coded data after each start of scan (stuffed FF 00, restart markers
// FF D0-D7), the tables and scans between the scans of a progressive image,
// and end of image. Fill bytes FF FF ... may stand before any marker.
//
// In a sequential frame whose first scan holds every component, that scan
// is the only one: its coded data ends only at the end of image, at a
// number-of-lines segment (after which only the end of image may come) or
// at a restart marker, and any other marker there is where
// the image broke off. Another file's bytes after a fragment may hold any
// marker, and a segment length read there would step over what follows,
// the start of the next photo included. A progressive image, or one coded in
// several scans, may have tables between its scans: those are stepped over
// by their lengths, and the bytes they take are not proven to be the
// image's until it ends (FirstSegmentAfterCodedData).
//
// Where the bytes cannot be a JPEG image (a marker that may not stand where
// it does, a length below 2, a byte other than FF where a marker must be, a
// second frame, no frame before a scan, no scan before the end), the walk
// settles with no length. It never guesses an end: bytes that end before the
// end-of-image marker give no length either.
//
// Where the walk fails, BrokeAt tells the first byte that cannot belong to
// the image: the FF of a marker that may not stand where it does (FF D8 in
// coded data, for one: the start of another image that overwrote this one),
// or the byte where a marker's FF must stand. Whether the header was sound
// tells a false start (bytes that only begin like a JPEG) from an image cut
// short: the walk reached the coded data of the first scan.
//
// The first image's multi-picture index (APP2 "MPF\0"), if it holds one,
// is read on the way, from the segment's first kIndexBytes.
//
// Feed does not allocate and steps over segment bodies and entropy-coded data
// without looking at each byte in turn, so that it costs little beside the
// copy of the piece it rides on.
class JpegImageEnd {
 public:
  // The next bytes of the piece, in any chunking (empty chunks too). Bytes
  // fed once the walk has settled are ignored.
  void Feed(std::span<const std::uint8_t> bytes);

  // Feeds only the header: stops where the first scan's coded data begins,
  // so that a start can be judged before its image is walked.
  void FeedHeader(std::span<const std::uint8_t> bytes) {
    headerOnly_ = true;
    Feed(bytes);
    headerOnly_ = false;
  }

  // An end was found, or the walk failed; further bytes change nothing.
  bool Settled() const { return state_ == State::kEnded || state_ == State::kFailed; }

  // The bytes up to and including FF D9, once the end is found.
  std::optional<std::uint64_t> Length() const {
    if (state_ != State::kEnded) return std::nullopt;
    return length_;
  }

  // The bytes cannot be a JPEG image from BrokeAt() on.
  bool Failed() const { return state_ == State::kFailed; }
  // From the first byte fed, where the image breaks off, once Failed.
  std::uint64_t BrokeAt() const { return brokeAt_; }
  // The header was sound up to the first scan's coded data.
  bool ReachedCodedData() const { return codedDataReached_; }
  // From the first byte fed, where the first scan's coded data begins, once
  // reached.
  std::uint64_t CodedDataOffset() const { return codedDataOffset_; }
  // The first scan is the image's only one (see above).
  bool SoleScan() const { return soleScan_; }
  // Where the first marker segment after the first scan's coded data
  // begins, or 0 where none came: in an image that then breaks, the bytes
  // from there on were stepped over on the word of lengths that may be
  // another file's, and may hold starts of their own.
  std::uint64_t FirstSegmentAfterCodedData() const { return firstSegmentAfterCodedData_; }
  // The walk failed before the coded data where the segment before it put
  // the next marker, at a byte other than FF: that segment's length may
  // have run past the end of the image's first fragment, onto another
  // file's bytes. Where that segment's marker stands, where its body
  // begins, and whether it is an identified application segment (APP0
  // "JFIF\0" of version 1, or APP1 "Exif\0\0" with a TIFF header: the long
  // ones that hold a thumbnail).
  bool BrokeWhereMarkerDue() const { return brokeWhereMarkerDue_; }
  std::uint64_t LastSegmentAt() const { return segmentAt_; }
  std::uint64_t LastSegmentBodyAt() const { return segmentBodyAt_; }
  bool LastSegmentIsExifOrJfif() const;
  // All of that, and a multiple of `unit` from the first byte lies past the
  // identifier and before the break: a file's first fragment, whose
  // clusters are multiples of `unit`, may end inside the segment there.
  bool SplitSegmentRanPast(std::uint64_t unit) const;
  // The bytes fed so far that the walk took: all of them but for those past
  // where it settled, or, fed by FeedHeader, past the start of the coded data.
  std::uint64_t Taken() const { return fed_; }

  // What the image's multi-picture index says, once its segment is passed.
  enum class Index : std::uint8_t { kNone, kSound, kUnsound };
  Index MultiPictureState() const { return indexState_; }
  const MultiPictureIndex& MultiPicture() const { return index_; }

  // The part of an APP2 segment kept to read a multi-picture index from: the
  // index of a file of a few images takes some 150 bytes.
  static constexpr std::size_t kIndexBytes = 1024;

 private:
  enum class State : std::uint8_t {
    kStartFf,         // the first byte, FF of the start of image
    kStartD8,         // D8 of the start of image
    kMarkerFf,        // FF that must open the next marker
    kMarkerCode,      // the byte after FF: a marker code, or more fill
    kLengthHigh,      // a segment's big-endian length
    kLengthLow,       //
    kSegmentBody,     // the rest of a segment, stepped over
    kEntropyData,     // entropy-coded data, up to the next FF
    kEntropyAfterFf,  // the byte after an FF in entropy-coded data
    kEnded,
    kFailed,
  };

  // What stands after the FF of a marker in entropy-coded data.
  void TakeEntropyMarker(std::uint8_t code);
  // A marker met between segments (outside entropy-coded data).
  void TakeMarker(std::uint8_t code);
  void Fail(std::uint64_t at);
  // The marker after an FF in the coded data of the only scan.
  void TakeSoleScanMarker(std::uint8_t code);
  void KeepWatchedByte(const std::uint8_t* at, std::uint32_t step);
  void SegmentEnded();
  void KeepSegmentHead(const std::uint8_t* at, std::uint32_t step);
  void KeepIndexBytes(const std::uint8_t* at, std::uint32_t step);
  void ReadIndex();

  State state_ = State::kStartFf;
  // Whether the segment being read opens entropy-coded data (a start of scan).
  bool segmentIsScan_ = false;
  bool frameSeen_ = false;
  bool scanSeen_ = false;
  std::uint8_t lengthHigh_ = 0;
  // Bytes of the current segment body not yet fed.
  std::uint32_t bodyLeft_ = 0;
  // Bytes of the piece fed before the current chunk.
  std::uint64_t fed_ = 0;
  std::uint64_t length_ = 0;
  // The FF of the marker being read, for BrokeAt.
  std::uint64_t markerAt_ = 0;
  std::uint64_t brokeAt_ = 0;
  bool codedDataReached_ = false;
  std::uint64_t codedDataOffset_ = 0;
  std::uint64_t firstSegmentAfterCodedData_ = 0;
  bool headerOnly_ = false;
  bool brokeWhereMarkerDue_ = false;
  std::uint64_t segmentAt_ = 0;
  std::uint64_t segmentBodyAt_ = 0;
  // The first bytes of the segment's body, to tell an identified one by.
  static constexpr std::uint32_t kHeadBytes = 10;
  std::array<std::uint8_t, kHeadBytes> segmentHead_{};
  // The marker code of the segment being read, and the one byte of its body
  // the walk reads (the frame's and the scan's component counts): its index
  // in the body, and the body bytes passed so far.
  std::uint8_t segmentCode_ = 0;
  std::uint32_t watchedIndex_ = 0;
  bool watching_ = false;
  std::uint32_t bodyPassed_ = 0;
  std::uint8_t watchedByte_ = 0;
  bool progressiveFrame_ = false;
  std::uint8_t frameComponents_ = 0;
  bool soleScan_ = false;
  // In the only scan: a number-of-lines segment came, after which only the
  // end may.
  bool onlyEndLeft_ = false;
  // An APP2 segment whose head is being kept, while no index is read yet.
  bool keepingIndex_ = false;
  std::uint16_t indexBytesKept_ = 0;
  std::uint64_t indexBodyOffset_ = 0;
  Index indexState_ = Index::kNone;
  MultiPictureIndex index_;
  std::array<std::uint8_t, kIndexBytes> indexBytes_{};
};
