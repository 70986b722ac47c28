// The multi-picture index as the walk reads it from files built here, in
// both byte orders, and each way an index can be unsound.
#include "jpeg/multi_picture_index.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_image_end.h"
#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"
#include "tests/multi_picture_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The body of the file's APP2 index segment, and where it starts.
std::span<const std::uint8_t> IndexBody(const Bytes& file) {
  const std::size_t length = std::size_t{file[4]} << 8 | file[5];
  return std::span(file).subspan(6, length - 2);
}

TEST(MultiPictureIndex, ListsTheImagesAfterTheFirstInBothByteOrders) {
  const Bytes second = Fixture("bare");
  const Bytes third = Fixture("progressive");
  for (bool bigEndian : {true, false}) {
    const Bytes file = MultiPictureFile(Fixture("baseline"), {second, third}, bigEndian);
    MultiPictureIndex index;
    ASSERT_EQ(ReadMultiPictureIndex(IndexBody(file), 6, &index), IndexReading::kSound);
    ASSERT_EQ(index.count, 2u);
    EXPECT_EQ(index.images[0].offset, file.size() - third.size() - second.size());
    EXPECT_EQ(index.images[0].size, second.size());
    EXPECT_EQ(index.images[1].offset, file.size() - third.size());
    EXPECT_EQ(index.images[1].size, third.size());
  }
}

TEST(MultiPictureIndex, UnsoundIndexes) {
  const Bytes file = MultiPictureFile(Fixture("baseline"), {Fixture("bare")});
  const std::span<const std::uint8_t> body = IndexBody(file);
  struct Case {
    const char* what;
    std::size_t at;  // in the body
    std::uint8_t value;
  };
  // Body: "MPF\0", then the TIFF header at 4, the directory at 12 (count at
  // 12, tags from 14: version, number of images at 26, entries at 38), the
  // entries at 54.
  for (const Case& c :
       {Case{"not MPF", 0, 'X'}, Case{"no byte order", 4, 'X'}, Case{"not 42", 7, 43},
        Case{"directory past the end", 8, 0x7F}, Case{"three images and two entries", 37, 3},
        Case{"first image not at 0", 65, 1}, Case{"second image at 0", 78 + 3, 0}}) {
    Bytes broken(body.begin(), body.end());
    broken[c.at] = c.value;
    if (std::string_view(c.what) == "second image at 0") {
      for (std::size_t n = 78; n < 82; ++n) broken[n] = 0;
    }
    MultiPictureIndex index;
    EXPECT_EQ(ReadMultiPictureIndex(broken, 6, &index), IndexReading::kUnsound) << c.what;
  }
  for (std::size_t size = 0; size < body.size() - 4; ++size) {
    MultiPictureIndex index;
    EXPECT_EQ(ReadMultiPictureIndex(body.first(size), 6, &index), IndexReading::kUnsound) << size;
  }
}

// An index may list kMaxImages images after the first, each where it
// lies; one more is unsound, and none of it is taken.
TEST(MultiPictureIndex, HoldsExactlyItsMostImages) {
  const Bytes other = Fixture("bare");
  for (std::size_t further : {MultiPictureIndex::kMaxImages - 1, MultiPictureIndex::kMaxImages,
                              MultiPictureIndex::kMaxImages + 1}) {
    SCOPED_TRACE(std::to_string(further) + " images after the first");
    const Bytes file = MultiPictureFile(Fixture("baseline"), std::vector<Bytes>(further, other));
    MultiPictureIndex index;
    const IndexReading reading = ReadMultiPictureIndex(IndexBody(file), 6, &index);
    if (further > MultiPictureIndex::kMaxImages) {
      EXPECT_EQ(reading, IndexReading::kUnsound);
      EXPECT_EQ(index.count, 0u);
      continue;
    }
    ASSERT_EQ(reading, IndexReading::kSound);
    ASSERT_EQ(index.count, further);
    for (std::size_t n = 0; n < further; ++n) {
      EXPECT_EQ(index.images[n].offset, file.size() - (further - n) * other.size()) << n;
      EXPECT_EQ(index.images[n].size, other.size()) << n;
    }
  }
}

TEST(MultiPictureIndex, TheWalkReadsItOnTheWay) {
  const Bytes first = Fixture("baseline");
  const Bytes file = MultiPictureFile(first, {Fixture("bare")});
  JpegImageEnd walk;
  walk.Feed(file);
  ASSERT_TRUE(walk.Length());
  EXPECT_EQ(*walk.Length(), file.size() - Fixture("bare").size());
  EXPECT_EQ(walk.MultiPictureState(), JpegImageEnd::Index::kSound);
  EXPECT_EQ(walk.MultiPicture().count, 1u);
  EXPECT_EQ(walk.MultiPicture().images[0].offset, *walk.Length());

  JpegImageEnd plain;
  plain.Feed(first);
  EXPECT_EQ(plain.MultiPictureState(), JpegImageEnd::Index::kNone);
}

}  // namespace
