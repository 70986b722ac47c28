// The proof of a joined image against cjpeg's images: a true joint anywhere
// passes, in a flat white photo too; the rest of another picture under the
// same tables, which the entropy decoder alone may take for the rest, fails,
// and so does a rest that differs in chroma alone; so does bad data; and a
// frame larger than any camera makes is decoded only where its seam lies.
// A build without libjpeg proves nothing and says so. (libjpeg passes over
// bits left before the end of image inside a scan: that the MCUs are exactly
// the frame's is the entropy decoder's to tell, before the proof.)
#include "jpeg/jpeg_join_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"
#include "jpeg_fixtures.h"
#include "tests/flat_jpeg_frame.h"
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

// A flat picture's head joined to the rest of the same picture with a band
// from its middle row on, of another colour and the same luminance (a
// greyscale one a little lighter): the joined bytes are the banded
// picture's, cut where its coded data first differs, so that the band
// starts right at the joint, as a white photo's head joined to another
// photo's data turns pink there. Every true joint of the flat one passes.
TEST(JpegJoinProof, ABandAtTheJointFailsInEverySamplingAndTrueJointsPass) {
  struct Row {
    std::string_view sampling;
    std::string_view flat;
    std::string_view band;
    bool colour;
  };
  const Row rows[] = {
      {"4:2:0", "seam_flat_420", "seam_band_420", true},
      {"4:2:2", "seam_flat_422", "seam_band_422", true},
      {"4:4:4", "seam_flat_444", "seam_band_444", true},
      {"greyscale", "seam_flat_grey", "seam_band_grey", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sampling);
    const Bytes flat = Fixture(row.flat);
    const Bytes band = Fixture(row.band);
    const JpegCodedLayout layout = ReadJpegCodedLayout(flat).value();
    ASSERT_EQ(layout.componentCount, row.colour ? 3 : 1);
    if (!JpegJoinProofAvailable()) continue;
    for (std::size_t cut = layout.codedDataOffset + 1; cut < flat.size() - 2; ++cut) {
      SCOPED_TRACE(cut);
      const std::span<const std::uint8_t> first = std::span(flat).first(cut);
      const Joint right = DecodeJoin(layout, first, std::span(flat).subspan(cut));
      // A first fragment needs a whole MCU to be measured against.
      if (right.mcus == 0) continue;
      TwoParts rightBytes(first, std::span(flat).subspan(cut));
      const JpegJoinProof proof = ProveJpegJoin(rightBytes, layout, right.mcus);
      EXPECT_TRUE(proof.decodedClean && proof.continuous)
          << proof.seamDifference << " " << proof.seamShift;
    }
    const std::size_t differ = static_cast<std::size_t>(
        std::mismatch(flat.begin(), flat.end(), band.begin(), band.end()).first - flat.begin());
    ASSERT_GT(differ, layout.codedDataOffset);
    const std::span<const std::uint8_t> head = std::span(flat).first(differ);
    const std::span<const std::uint8_t> rest = std::span(band).subspan(differ);
    const Joint wrong = DecodeJoin(layout, head, rest);
    ASSERT_EQ(wrong.status, JpegScanDecoder::Status::kEnded);
    // The band begins at the joint's MCU row or the one below it.
    ASSERT_GE(wrong.mcus, layout.totalMcus / 2 - layout.mcusPerRow);
    TwoParts wrongBytes(head, rest);
    const JpegJoinProof proof = ProveJpegJoin(wrongBytes, layout, wrong.mcus);
    EXPECT_TRUE(proof.decodedClean);
    EXPECT_FALSE(proof.continuous) << proof.seamDifference << " " << proof.seamShift;
    // In colour the luminance goes on: the chroma tells.
    if (row.colour) {
      EXPECT_GT(proof.measuredComponent, 0);
    }
  }
}

TEST(JpegJoinProof, AFlatWhitePhotoJoinsAtEveryCut) {
  const Bytes white = Fixture("seam_white");
  const JpegCodedLayout layout = ReadJpegCodedLayout(white).value();
  ASSERT_EQ(layout.componentCount, 3);
  for (std::size_t cut = layout.codedDataOffset + 1; cut < white.size() - 2; ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const std::uint8_t> first = std::span(white).first(cut);
    const Joint joint = DecodeJoin(layout, first, std::span(white).subspan(cut));
    if (joint.mcus == 0) continue;
    TwoParts bytes(first, std::span(white).subspan(cut));
    const JpegJoinProof proof = ProveJpegJoin(bytes, layout, joint.mcus);
    if (!proof.available) return;
    EXPECT_TRUE(proof.decodedClean);
    EXPECT_TRUE(proof.continuous) << int(proof.measuredComponent) << " " << proof.seamDifference
                                  << " " << proof.seamShift;
  }
}

// A picture of flat 8-pixel squares on the block grid, each of its own
// colour: its seam pairs step alike a square at a time, so that the shift
// across a true joint, the mean of a few squares' own steps, lies far
// from 0 by chance more often than its pairs' spread tells. A true joint
// passes at every fifth byte past the first two MCU rows (a joint in the second
// has no block boundary above it to hold the seam against) and before the
// last sixteen MCUs (whose seam is a few squares long).
TEST(JpegJoinProof, APictureOfFlatSquaresJoinsAtEveryCut) {
  const Bytes photo = Fixture("seam_blocks8");
  const JpegCodedLayout layout = ReadJpegCodedLayout(photo).value();
  int tried = 0;
  for (std::size_t cut = layout.codedDataOffset + 1; cut < photo.size() - 2; cut += 5) {
    const std::span<const std::uint8_t> first = std::span(photo).first(cut);
    const Joint joint = DecodeJoin(layout, first, std::span(photo).subspan(cut));
    if (joint.mcus < 2 * layout.mcusPerRow || joint.mcus + 16 > layout.totalMcus) continue;
    TwoParts bytes(first, std::span(photo).subspan(cut));
    const JpegJoinProof proof = ProveJpegJoin(bytes, layout, joint.mcus);
    if (!proof.available) return;
    ++tried;
    EXPECT_TRUE(proof.decodedClean && proof.continuous)
        << "cut " << cut << " at MCU " << joint.mcus << ": component "
        << int(proof.measuredComponent) << " seam " << proof.seamDifference << " near "
        << proof.nearSeamDifference << " shift " << proof.seamShift << " error "
        << proof.seamShiftError;
  }
  EXPECT_GT(tried, 0);
}

// A 65,500 x 65,500 frame (4.3 billion pixels): the proof makes the pixels
// of the seam's rows only, whatever the frame's height; the join stands or
// falls by its coded data all the same.
TEST(JpegJoinProof, AFrameNoCameraMakesIsDecodedOnlyWhereItsSeamLies) {
  const JpegCodedLayout layout = ReadJpegCodedLayout(FlatFrame(65500, 65500).Header()).value();
  ASSERT_EQ(layout.totalMcus, 8188u * 8188u);
  const std::uint32_t joint = layout.mcusPerRow + 5;
  // Nine rows above the joint's MCU row, that row, and one below.
  const std::uint32_t seamRows = 9 + 8 + 1;
  struct Row {
    std::string_view what;
    std::uint64_t codedLimit;
    bool proven;
  };
  const Row rows[] = {{"the whole coded data", UINT64_MAX, true},
                      {"coded data that stops after 1 MiB", 1 << 20, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FlatFrame frame(65500, 65500, row.codedLimit);
    const JpegJoinProof proof = ProveJpegJoin(frame, layout, joint);
    if (!proof.available) return;
    EXPECT_EQ(proof.decodedClean && proof.continuous, row.proven);
    EXPECT_LE(proof.rowsMade, seamRows);
    EXPECT_GT(proof.rowsMade, 0u);
  }
}

}  // namespace
