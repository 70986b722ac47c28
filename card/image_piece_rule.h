#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "jpeg/jpeg_image_end.h"

// How a piece of --type=jpeg ended.
enum class ImageEnding : std::uint8_t {
  kComplete,    // at the end of its image (of its last listed image)
  kFalseStart,  // no image: the walk failed before the first scan's coded data
  kBroken,      // the walk broke in or after the coded data, or in a header
                // split at a cluster's end (HeaderSplitAtCluster)
  kSourceEnd,   // the source ended before the image did
};

// What the multi-picture index of a complete image came to.
enum class ListedImages : std::uint8_t {
  kNone,      // no index, or one that lists the first image alone
  kFollowed,  // every listed image stood where the index says, whole
  kUnsound,   // the index or a listed image was not sound: the piece ends at the first image's end
};

// Whether a walk that failed in the header failed as one whose first
// fragment ends inside a long identified segment does: the segment (APP1
// "Exif\0\0" or APP0 "JFIF\0", whose thumbnail makes it tens of KiB long)
// was sound up to where it crossed a boundary of the smallest cluster size
// tried (512 bytes, of which every larger one is a multiple) from the
// image's start, and where its length put the next marker stands a byte
// other than FF: the rest of the segment and of the header lie elsewhere.
// Random FF D8 FF bytes in noise seldom hold the identifier, and the
// walk over SOI and every segment before it held.
bool HeaderSplitAtCluster(const JpegImageEnd& walk);

// The rule of --type=jpeg: a piece is one image, from its start to just past
// its end-of-image marker as the structure walk finds it, or, where the
// first image lists others in a multi-picture index, to the end of the last
// of those. It is fed the piece's bytes in order and says where the piece
// ends; the starts inside it are its own. Whether its coded data decodes
// is judged beside it, on a worker (JpegCodedDataCheck): no start can
// stand in the coded data of an image's only scan without breaking the
// walk, so that judgement never moves where the piece ends.
class ImagePieceRule {
 public:
  // Listed images may stand this far after the end of the one before them;
  // writers put them right after it.
  static constexpr std::uint64_t kMaxListedGap = 64 * 1024;

  // The image that starts here, with no bytes fed yet.
  void Begin();
  // The next bytes of the piece. Gives how many of them belong to it: all of
  // them while it goes on, fewer once it has ended.
  std::size_t Feed(std::span<const std::uint8_t> bytes);
  // The source ended: a piece still under way ends there.
  void SourceEnded();

  bool Ended() const { return ending_.has_value(); }
  ImageEnding Ending() const { return *ending_; }
  // The piece's length, once ended. Where a multi-picture index proved
  // unsound after the first image, it is shorter than the bytes fed.
  std::uint64_t Length() const { return length_; }
  ListedImages Listed() const { return listed_; }
  std::size_t ListedCount() const { return listedCount_; }
  // Where, from the piece's start, the bytes were stepped over on the word of
  // lengths after the first scan (see JpegImageEnd), or, in a header split
  // at a cluster's end, from the split segment's body on (another file's
  // bytes past the first fragment, whole photos among them, may stand
  // there); 0 where none were.
  std::uint64_t UnprovenFrom() const {
    return headerSplit_ ? walk_.LastSegmentBodyAt() : walk_.FirstSegmentAfterCodedData();
  }

 private:
  std::size_t FeedFirstImage(std::span<const std::uint8_t> bytes);
  std::size_t FeedListedImages(std::span<const std::uint8_t> bytes);
  void FirstImageEnded();
  void EndAtFirstImage();
  void End(ImageEnding ending, std::uint64_t length);

  JpegImageEnd walk_;
  // Bytes of the piece fed so far.
  std::uint64_t fed_ = 0;
  std::optional<ImageEnding> ending_;
  std::uint64_t length_ = 0;
  bool headerSplit_ = false;
  ListedImages listed_ = ListedImages::kNone;
  // The listed images, followed after the first one ends.
  bool followingListed_ = false;
  std::uint64_t firstImageLength_ = 0;
  MultiPictureIndex index_;
  std::size_t listedCount_ = 0;
  std::size_t nextListed_ = 0;
  // Where the listed image being walked ended or will start.
  std::uint64_t listedEnd_ = 0;
  bool walkingListed_ = false;
};
