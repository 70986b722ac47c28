// Which clusters the search passes over without decoding: those whose
// bytes no coded data could hold.
#include "jpeg/jpeg_coded_data_likeness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every marker code after FF: only stuffing, the restart markers and the
// end of image may stand in coded data (fill, FF FF, must still lead to one
// of those, and here it leads to 56).
TEST(JpegCodedDataLikeness, OnlyStuffingRestartsAndTheEndFollowFf) {
  for (int code = 0; code < 256; ++code) {
    const Bytes bytes = {0x12, 0x34, 0xFF, static_cast<std::uint8_t>(code), 0x56};
    const bool could = code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0xD9;
    EXPECT_EQ(CouldBeCodedData(bytes), could) << std::hex << code;
  }
}

TEST(JpegCodedDataLikeness, ByteCases) {
  const struct {
    std::string what;
    Bytes bytes;
    bool could;
  } rows[] = {
      {"an FF last, its marker in the next cluster", {0x12, 0x34, 0xFF}, true},
      {"a run of fill before a restart", {0x12, 0xFF, 0xFF, 0xFF, 0xD7, 0x00}, true},
      {"a marker that cannot stand, before the end", {0x12, 0xFF, 0xDA, 0xFF, 0xD9}, false},
      {"anything past the end of image", {0x12, 0xFF, 0xD9, 0xFF, 0xDA, 0xFF, 0x01}, true},
      {"one byte", {0x7A}, false},
      {"FF throughout", {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"two values", {0x00, 0x01}, true},
  };
  for (const auto& row : rows) EXPECT_EQ(CouldBeCodedData(row.bytes), row.could) << row.what;
}

// Each 512-byte cluster of a photo's coded data could be coded data; the
// one of its header, with its segments' markers, could not.
TEST(JpegCodedDataLikeness, APhotosCodedDataCouldAndItsHeaderCouldNot) {
  const Bytes photo = Fixture("exif_thumbnail");
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(photo);
  ASSERT_TRUE(layout.has_value());
  EXPECT_FALSE(CouldBeCodedData(std::span(photo).first(512)));
  constexpr std::size_t kCluster = 512;
  std::size_t clusters = 0;
  for (std::size_t at = layout->codedDataOffset; at + kCluster <= photo.size(); at += kCluster) {
    EXPECT_TRUE(CouldBeCodedData(std::span(photo).subspan(at, kCluster))) << at;
    ++clusters;
  }
  EXPECT_GE(clusters, 2u);
}

}  // namespace
