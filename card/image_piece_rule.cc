#include "card/image_piece_rule.h"

#include <algorithm>

#include "card/cluster_geometry.h"

bool HeaderSplitAtCluster(const JpegImageEnd& walk) {
  return walk.SplitSegmentRanPast(kSmallestTriedClusterSize);
}

void ImagePieceRule::Begin() { *this = ImagePieceRule{}; }

void ImagePieceRule::End(ImageEnding ending, std::uint64_t length) {
  ending_ = ending;
  length_ = length;
}

std::size_t ImagePieceRule::Feed(std::span<const std::uint8_t> bytes) {
  if (Ended()) return 0;
  const std::size_t taken = followingListed_ ? FeedListedImages(bytes) : FeedFirstImage(bytes);
  fed_ += taken;
  return taken;
}

std::size_t ImagePieceRule::FeedFirstImage(std::span<const std::uint8_t> bytes) {
  walk_.Feed(bytes);
  // A marker's FF may have come in the chunk before: none of these bytes
  // are the piece's then.
  const auto ownBytes = [&](std::uint64_t length) {
    return length > fed_ ? static_cast<std::size_t>(length - fed_) : std::size_t{0};
  };
  if (walk_.Failed()) {
    // A header split at a cluster's end ends at its break: the pass knows
    // no cluster size (the search tries each boundary's for itself), and
    // the break is the first byte proven not the image's.
    headerSplit_ = HeaderSplitAtCluster(walk_);
    End(walk_.ReachedCodedData() || headerSplit_ ? ImageEnding::kBroken : ImageEnding::kFalseStart,
        walk_.BrokeAt());
    return ownBytes(length_);
  }
  if (!walk_.Length()) return bytes.size();
  const std::size_t taken = ownBytes(*walk_.Length());
  firstImageLength_ = *walk_.Length();
  FirstImageEnded();
  if (Ended()) return taken;
  fed_ += taken;
  const std::size_t more = FeedListedImages(bytes.subspan(taken));
  fed_ -= taken;
  return taken + more;
}

// The index lists images after the first one: the piece goes on through
// them, where they are sound; the order of the index is their order in the
// file.
void ImagePieceRule::FirstImageEnded() {
  switch (walk_.MultiPictureState()) {
    case JpegImageEnd::Index::kNone:
      return End(ImageEnding::kComplete, firstImageLength_);
    case JpegImageEnd::Index::kUnsound:
      return EndAtFirstImage();
    case JpegImageEnd::Index::kSound:
      break;
  }
  index_ = walk_.MultiPicture();
  if (index_.count == 0) return End(ImageEnding::kComplete, firstImageLength_);
  followingListed_ = true;
  listedEnd_ = firstImageLength_;
}

void ImagePieceRule::EndAtFirstImage() {
  listed_ = ListedImages::kUnsound;
  End(ImageEnding::kComplete, firstImageLength_);
}

std::size_t ImagePieceRule::FeedListedImages(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (!Ended()) {
    if (!walkingListed_) {
      // Tested again right after the last image, so the piece ends in that same call even when the
      // block is used up.
      if (nextListed_ == index_.count) {
        listed_ = ListedImages::kFollowed;
        listedCount_ = index_.count;
        End(ImageEnding::kComplete, listedEnd_);
        return at;
      }
      const ListedImage& next = index_.images[nextListed_];
      // The first test keeps the unsigned subtraction from wrapping. With listedEnd_ at 5000,
      // offsets from 5000 to 70536 pass.
      if (next.offset < listedEnd_ || next.offset - listedEnd_ > kMaxListedGap) {
        EndAtFirstImage();
        return at;
      }
      // The bytes before the listed image belong to the piece unlooked at.
      const std::uint64_t position = fed_ + at;
      // A gap may span several blocks, so what is left of it is worked out anew on each call.
      const std::uint64_t gap = next.offset > position ? next.offset - position : 0;
      const std::size_t skipped =
          static_cast<std::size_t>(std::min<std::uint64_t>(gap, bytes.size() - at));
      at += skipped;
      if (fed_ + at < next.offset) return at;
      walk_ = JpegImageEnd{};
      walkingListed_ = true;
    }
    const ListedImage& listed = index_.images[nextListed_];
    // The walk counts from its own image: at offset 8000 with 10000 bytes fed, 2000 were walked
    // before, and a length of 2500 takes 500 more.
    const std::uint64_t walkedBefore = fed_ + at - listed.offset;
    walk_.Feed(bytes.subspan(at));
    if (walk_.Failed()) {
      EndAtFirstImage();
      return at;
    }
    if (!walk_.Length()) return bytes.size();
    at += static_cast<std::size_t>(*walk_.Length() - walkedBefore);
    listedEnd_ = listed.offset + *walk_.Length();
    walkingListed_ = false;
    ++nextListed_;
  }
  return at;
}

void ImagePieceRule::SourceEnded() {
  if (Ended()) return;
  // The first image is whole by now, so it is kept without the listed ones.
  if (followingListed_) return EndAtFirstImage();
  End(walk_.ReachedCodedData() ? ImageEnding::kSourceEnd : ImageEnding::kFalseStart, fed_);
}
