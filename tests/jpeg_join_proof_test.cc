// The proof of a joined image against cjpeg's images: a true joint anywhere
// passes; the rest of another picture under the same tables, which the
// entropy decoder alone may take for the rest, fails; so does bad data.
// A build without libjpeg proves nothing and says so. (libjpeg passes over
// bits left before the end of image inside a scan: that the MCUs are exactly
// the frame's is the entropy decoder's to tell, before the proof.)
#include "jpeg/jpeg_join_proof.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"
#include "jpeg_fixtures.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The joined image in two chunks, as a search reads its two fragments.
class TwoParts final : public JpegJoinedBytes {
 public:
  TwoParts(std::span<const std::uint8_t> first, std::span<const std::uint8_t> rest)
      : parts_{first, rest} {}
  std::span<const std::uint8_t> NextChunk() override {
    return next_ < 2 ? parts_[next_++] : std::span<const std::uint8_t>{};
  }

 private:
  std::span<const std::uint8_t> parts_[2];
  int next_ = 0;
};

struct Joint {
  std::uint32_t mcus;
  JpegScanDecoder::Status status;
};

// The MCUs finished at the cut, and how the joined data decodes.
Joint DecodeJoin(const JpegCodedLayout& layout, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> rest) {
  JpegScanDecoder decoder(layout, 0);
  decoder.Feed(first.subspan(layout.codedDataOffset));
  const std::uint32_t mcus = decoder.mcus();
  decoder.Feed(rest);
  return {mcus, decoder.status()};
}

TEST(JpegJoinProof, TrueJointsPassAndOtherPicturesRestsFail) {
  const Bytes photo = Fixture("baseline");
  const Bytes other = Fixture("baseline_other");
  const JpegCodedLayout layout = ReadJpegCodedLayout(photo).value();
  int wrongEnded = 0;
  for (std::size_t cut = layout.codedDataOffset + 1; cut < photo.size() - 2; ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const std::uint8_t> first = std::span(photo).first(cut);
    const Joint right = DecodeJoin(layout, first, std::span(photo).subspan(cut));
    ASSERT_EQ(right.status, JpegScanDecoder::Status::kEnded);
    TwoParts rightBytes(first, std::span(photo).subspan(cut));
    const JpegJoinProof rightProof = ProveJpegJoin(rightBytes, layout, right.mcus);
    if (!rightProof.available) {
      // Built without libjpeg: nothing is ever proven.
      EXPECT_FALSE(rightProof.decodedClean || rightProof.continuous);
      return;
    }
    // A joint in the first MCU row has no rows above it to measure.
    if (right.mcus >= layout.mcusPerRow) {
      EXPECT_TRUE(rightProof.decodedClean);
      EXPECT_TRUE(rightProof.continuous)
          << rightProof.seamDifference << " " << rightProof.referenceDifference;
    }
    if (cut >= other.size()) continue;
    const Joint wrong = DecodeJoin(layout, first, std::span(other).subspan(cut));
    if (wrong.status != JpegScanDecoder::Status::kEnded) continue;
    // This picture is as rough as noise: a seam of a few MCUs in its last
    // row is within its own roughness, and only a longer seam shows.
    if (wrong.mcus + layout.mcusPerRow > layout.totalMcus) continue;
    ++wrongEnded;
    TwoParts wrongBytes(first, std::span(other).subspan(cut));
    const JpegJoinProof wrongProof = ProveJpegJoin(wrongBytes, layout, wrong.mcus);
    EXPECT_FALSE(wrongProof.decodedClean && wrongProof.continuous)
        << wrongProof.seamDifference << " " << wrongProof.referenceDifference;
  }
  EXPECT_GT(wrongEnded, 0);
}

TEST(JpegJoinProof, EveryWarningIsAFailure) {
  const Bytes photo = Fixture("restart_rows");
  const JpegCodedLayout layout = ReadJpegCodedLayout(photo).value();
  const std::size_t cut = layout.codedDataOffset + 600;
  struct Row {
    std::string_view what;
    Bytes rest;
  };
  Bytes missingRestart(photo.begin() + static_cast<std::ptrdiff_t>(cut), photo.end());
  for (std::size_t at = 0; at + 1 < missingRestart.size(); ++at) {
    if (missingRestart[at] == 0xFF && missingRestart[at + 1] >= 0xD0 &&
        missingRestart[at + 1] <= 0xD7) {
      missingRestart[at + 1] = static_cast<std::uint8_t>(0xD0 + (missingRestart[at + 1] + 3) % 8);
      break;
    }
  }
  Bytes early(photo.begin() + static_cast<std::ptrdiff_t>(cut), photo.end() - 40);
  early.insert(early.end(), {0xFF, 0xD9});
  Bytes cutShort(photo.begin() + static_cast<std::ptrdiff_t>(cut), photo.end() - 2);
  const Row rows[] = {{"a restart marker out of turn", missingRestart},
                      {"an early end", early},
                      {"no end at all", cutShort}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TwoParts bytes(std::span<const std::uint8_t>(photo).first(cut), row.rest);
    const JpegJoinProof proof = ProveJpegJoin(bytes, layout, 4);
    EXPECT_FALSE(proof.decodedClean);
    EXPECT_FALSE(proof.continuous);
  }
}

}  // namespace
