// The contact sheet's two sources of a thumbnail, against the fixtures: the
// picture a camera stored in the Exif data, and the image decoded small.
// Each is empty in a build without its library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jpeg/exif_orientation.h"
#include "jpeg/exif_thumbnail.h"
#include "jpeg/scaled_thumbnail.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The width and height a JPEG image's frame header gives.
std::optional<std::pair<int, int>> FrameSize(const Bytes& image) {
  for (std::size_t at = 2; at + 9 < image.size();) {
    if (image[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = image[at + 1];
    const std::size_t length = std::size_t{image[at + 2]} << 8 | image[at + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
      return std::pair{image[at + 7] << 8 | image[at + 8], image[at + 5] << 8 | image[at + 6]};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

bool IsJpeg(const Bytes& bytes) {
  return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
         bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
}

TEST(ExifThumbnail, TheStoredPictureWhereThereIsOne) {
  const Bytes photo = Fixture("exif_progressive");
  const Bytes stored = ExifThumbnail(photo);
  if (!ExifThumbnailAvailable()) {
    EXPECT_TRUE(stored.empty());
    return;
  }
  // exiftool: IFD1's ThumbnailLength 2576: the bytes as they lie in the
  // photo's APP1 segment.
  ASSERT_EQ(stored.size(), 2576u);
  EXPECT_TRUE(IsJpeg(stored));
  const auto at = std::search(photo.begin(), photo.end(), stored.begin(), stored.end());
  ASSERT_NE(at, photo.end());
  // A head that ends inside the stored picture gives none of it.
  const auto inside = static_cast<std::size_t>(at - photo.begin()) + 2000;
  EXPECT_TRUE(ExifThumbnail(std::span(photo).first(inside)).empty());
}

TEST(ExifThumbnail, NoneWithoutExifData) {
  for (const char* name : {"baseline", "progressive", "comment_first", "bare"}) {
    EXPECT_TRUE(ExifThumbnail(Fixture(name)).empty()) << name;
  }
  EXPECT_TRUE(ExifThumbnail({}).empty());
}

TEST(ScaledThumbnail, ShowsEveryImageItsOwnSizeOrSmaller) {
  for (const char* name : {"baseline", "progressive", "grayscale_progressive", "arithmetic",
                           "restart_rows", "optimized_444", "adobe_app14", "exif_progressive"}) {
    SCOPED_TRACE(name);
    const Bytes image = Fixture(name);
    const Bytes thumbnail = ScaledThumbnail(image);
    if (!ScaledThumbnailAvailable()) {
      EXPECT_TRUE(thumbnail.empty());
      continue;
    }
    ASSERT_TRUE(IsJpeg(thumbnail));
    const auto original = FrameSize(image);
    const auto small = FrameSize(thumbnail);
    ASSERT_TRUE(original && small);
    EXPECT_LE(small->first, original->first);
    EXPECT_LE(small->second, original->second);
    // Never reduced below the sheet's size where the image is above it.
    EXPECT_GE(std::max(small->first, small->second),
              std::min<int>(std::max(original->first, original->second), kThumbnailSide));
  }
}

// Read a few bytes at a time, as a piece file may deliver them, an image
// gives the very thumbnail it gives whole: segments that a chunk's end
// cuts, and those libjpeg skips, are read on across it.
TEST(ScaledThumbnail, ReadInSmallChunksGivesTheSameThumbnail) {
  if (!ScaledThumbnailAvailable()) GTEST_SKIP() << "no libjpeg in this build";
  for (const char* name : {"baseline", "progressive", "exif_progressive", "comment_first"}) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(name) + " in chunks of " + std::to_string(chunk));
      const Bytes image = Fixture(name);
      std::size_t at = 0;
      const Bytes thumbnail = ScaledThumbnailFrom([&](std::span<std::uint8_t> into) {
        const std::size_t given = std::min({chunk, into.size(), image.size() - at});
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), given, into.begin());
        at += given;
        return given;
      });
      EXPECT_EQ(thumbnail, ScaledThumbnail(image));
      EXPECT_TRUE(IsJpeg(thumbnail));
    }
  }
}

// An image that breaks off shows its rows up to there; bytes with no
// image in them show nothing.
TEST(ScaledThumbnail, AnImageThatBreaksOffShowsItsTopAndNoiseShowsNothing) {
  if (!ScaledThumbnailAvailable()) GTEST_SKIP() << "no libjpeg in this build";
  const Bytes image = Fixture("baseline");
  const Bytes half(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
  const Bytes thumbnail = ScaledThumbnail(half);
  ASSERT_TRUE(IsJpeg(thumbnail));
  EXPECT_EQ(FrameSize(thumbnail), FrameSize(ScaledThumbnail(image)));
  Bytes noise = {0xFF, 0xD8, 0xFF, 0xE0};
  for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<std::uint8_t>(i * 37 % 255));
  EXPECT_TRUE(ScaledThumbnail(noise).empty());
  EXPECT_TRUE(ScaledThumbnail({}).empty());
}

// The orientation a thumbnail is given is read back as the photo's, where
// the build reads Exif data, and the picture stays a JPEG image whose
// frame is untouched.
TEST(ExifOrientation, AThumbnailCarriesThePhotosOrientation) {
  for (const char* name : {"baseline", "bare", "exif_progressive"}) {
    SCOPED_TRACE(name);
    const Bytes image = Fixture(name);
    EXPECT_EQ(ExifOrientation(image), 1);
    for (const std::uint16_t orientation : {2, 3, 6, 8}) {
      const Bytes turned = WithOrientation(image, orientation);
      ASSERT_EQ(turned.size(), image.size() + 36);
      EXPECT_TRUE(IsJpeg(turned));
      EXPECT_EQ(FrameSize(turned), FrameSize(image));
      EXPECT_EQ(ExifOrientation(turned), ExifThumbnailAvailable() ? orientation : 1);
      if (ScaledThumbnailAvailable()) {
        EXPECT_TRUE(IsJpeg(ScaledThumbnail(turned)));
      }
    }
    // Upright, or no orientation a camera writes: nothing to add.
    EXPECT_EQ(WithOrientation(image, 1), image);
    EXPECT_EQ(WithOrientation(image, 9), image);
    EXPECT_EQ(WithOrientation(image, 0), image);
  }
}

}  // namespace
