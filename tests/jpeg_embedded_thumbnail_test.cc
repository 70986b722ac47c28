// The thumbnail inside an Exif segment, whole, broken or none: how a
// header split inside that segment finds its joint.
#include "jpeg/jpeg_embedded_thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The body of the fixture's first segment (its APP1 Exif, after FF D8 and
// the segment's marker and length).
Bytes FirstSegmentBody(const Bytes& photo) {
  const std::size_t length = std::size_t{photo[4]} << 8 | photo[5];
  return Bytes(photo.begin() + 6, photo.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

// Where in `body` the thumbnail's bytes begin.
std::size_t ThumbnailAt(const Bytes& body) {
  static constexpr std::uint8_t kStart[] = {0xFF, 0xD8, 0xFF};
  return static_cast<std::size_t>(
      std::search(body.begin(), body.end(), std::begin(kStart), std::end(kStart)) - body.begin());
}

TEST(JpegEmbeddedThumbnail, WholeBrokenOrNone) {
  const Bytes exif = FirstSegmentBody(Fixture("exif_thumbnail"));
  ASSERT_EQ(exif[0], 'E');
  const std::size_t thumbnailAt = ThumbnailAt(exif);
  ASSERT_LT(thumbnailAt, exif.size());
  const Bytes thumbnail(exif.begin() + static_cast<std::ptrdiff_t>(thumbnailAt), exif.end());
  Bytes cut(exif.begin(), exif.end() - static_cast<std::ptrdiff_t>(thumbnail.size() / 2));
  // A marker that cannot stand in coded data, halfway through it.
  Bytes marked = exif;
  const auto halfway =
      marked.begin() + static_cast<std::ptrdiff_t>(thumbnailAt + thumbnail.size() / 2);
  marked.insert(halfway, {0xFF, 0xC4});
  const Bytes progressive = Fixture("progressive");
  Bytes progressiveInside = {'E', 'x', 'i', 'f', 0, 0, 0x4D, 0x4D};
  progressiveInside.insert(progressiveInside.end(), progressive.begin(), progressive.end());
  const struct {
    std::string what;
    Bytes body;
    JpegEmbeddedThumbnail thumbnail;
  } rows[] = {
      {"the Exif segment as written", exif, JpegEmbeddedThumbnail::kWhole},
      {"the thumbnail alone", thumbnail, JpegEmbeddedThumbnail::kWhole},
      {"cut halfway", cut, JpegEmbeddedThumbnail::kBroken},
      {"a table marker halfway", marked, JpegEmbeddedThumbnail::kBroken},
      {"a progressive thumbnail", progressiveInside, JpegEmbeddedThumbnail::kNone},
      {"the segment before its thumbnail",
       Bytes(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(thumbnailAt)),
       JpegEmbeddedThumbnail::kNone},
      {"nothing", Bytes{}, JpegEmbeddedThumbnail::kNone},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ReadEmbeddedThumbnail(row.body), row.thumbnail) << row.what;
  }
}

}  // namespace
