/*
 * Holds the JPEG marker predicates to hand-written sets in both directions: a listed code must be
 * accepted and an unlisted one refused. Larger sets grow from copies of smaller ones, so order
 * matters.
 */
#include "jpeg/jpeg_markers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// Each group of marker codes as ITU T.81's table B.1 lists it, against the
// predicate, over every byte value.
TEST(JpegMarkers, EachGroupHoldsExactlyItsCodes) {
  // 0xC4, 0xC8 and 0xCC fall in this range but start no frame: Huffman tables, a reserved code and
  // arithmetic conditioning.
  std::set<int> frames{0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7,
                       0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF};
  std::set<int> sequential{0xC0, 0xC1, 0xC3, 0xC9, 0xCB};
  std::set<int> restarts{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
  std::set<int> applications;
  for (int code = 0xE0; code <= 0xEF; ++code) applications.insert(code);
  std::set<int> skipped = applications;
  skipped.insert({0xCC, 0xDB, 0xFE});
  std::set<int> tables = skipped;
  // Added after the copy, so that skipped stays without the Huffman tables and restart interval,
  // which decoding needs.
  tables.insert({0xC4, 0xDD});
  std::set<int> openers = tables;
  openers.insert(frames.begin(), frames.end());
  const struct {
    const char* group;
    bool (*holds)(std::uint8_t);
    const std::set<int>& codes;
  } groups[] = {
      {"frames", jpeg_marker::IsStartOfFrame, frames},
      {"sequential frames", jpeg_marker::IsSequentialFrame, sequential},
      {"restarts", jpeg_marker::IsRestart, restarts},
      {"applications", jpeg_marker::IsApplication, applications},
      {"skipped by the decoder", jpeg_marker::IsSkippedByTheDecoder, skipped},
      {"tables and other segments", jpeg_marker::IsTableOrMiscSegment, tables},
      {"what may open an image", jpeg_marker::MayOpenAnImage, openers},
  };
  for (const auto& group : groups) {
    // An int, since a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(group.holds(static_cast<std::uint8_t>(code)), group.codes.contains(code))
          << group.group << ": " << std::hex << code;
    }
  }
}

}  // namespace
