// Which images' first scans the search may follow on one course, and which
// may share one layout: the fixtures, and layouts changed by one field.
#include "jpeg/jpeg_coding_likeness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>

#include "jpeg/jpeg_coded_layout.h"
#include "tests/jpeg_fixture.h"

namespace {

JpegCodedLayout LayoutOf(std::string_view name) {
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(Fixture(name));
  EXPECT_TRUE(layout.has_value()) << name;
  return layout.value_or(JpegCodedLayout{});
}

TEST(JpegCodingLikeness, FixturesOfOneCodingAndOneFrame) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool sameCoding;
    bool sameLayout;
  } rows[] = {
      // One picture mirrored, under cjpeg's tables: decodes alike.
      {"baseline", "baseline_other", true, true},
      // The same image behind an Exif segment: where the header ends does
      // not matter.
      {"baseline", "exif_thumbnail", true, true},
      {"baseline", "bare", true, true},
      // Restart intervals tie the decoding to the MCU count: never alike,
      // not even with itself.
      {"baseline", "restart_rows", false, false},
      {"restart_rows", "restart_rows", false, false},
      {"restart_rows", "restart_rows_other", false, false},
      // Optimized tables and another sampling.
      {"baseline", "optimized_444", false, false},
      // cjpeg's tables and sampling, another frame size: one course, but
      // not one layout (the MCU counts differ).
      {"baseline", "seam_band_420", true, false},
      // One component against three.
      {"baseline", "seam_band_grey", false, false},
  };
  for (const auto& row : rows) {
    const JpegCodedLayout a = LayoutOf(row.a);
    const JpegCodedLayout b = LayoutOf(row.b);
    EXPECT_EQ(SameJpegCoding(a, b), row.sameCoding) << row.a << " " << row.b;
    EXPECT_EQ(SameJpegCoding(b, a), row.sameCoding) << row.b << " " << row.a;
    EXPECT_EQ(SameJpegLayout(a, b), row.sameLayout) << row.a << " " << row.b;
    EXPECT_EQ(SameJpegLayout(b, a), row.sameLayout) << row.b << " " << row.a;
  }
}

// The baseline fixture's layout against itself with one field changed.
TEST(JpegCodingLikeness, OneFieldChangedTellsWhichLikenessItBreaks) {
  const struct {
    std::string_view change;
    std::function<void(JpegCodedLayout&)> apply;
    bool sameCoding;
    bool sameLayout;
  } rows[] = {
      {"nothing", [](JpegCodedLayout&) {}, true, true},
      {"where the coded data begins", [](JpegCodedLayout& l) { l.codedDataOffset += 100; }, true,
       true},
      {"a symbol of the luminance AC table",
       [](JpegCodedLayout& l) { l.acTables[l.acTableOfComponent[0]].symbols[5] ^= 1; }, false,
       false},
      {"a code count of the luminance DC table",
       [](JpegCodedLayout& l) {
         JpegHuffmanTable& table = l.dcTables[l.dcTableOfComponent[0]];
         --table.codeCount[9];
         ++table.codeCount[10];
       },
       false, false},
      {"a table no component uses, defined",
       [](JpegCodedLayout& l) { l.dcTables[3].defined = true; }, true, false},
      {"a table no component uses, its symbols",
       [](JpegCodedLayout& l) { l.acTables[3].symbols[0] = 7; }, true, false},
      {"the precision", [](JpegCodedLayout& l) { l.precision = 12; }, false, false},
      {"a restart interval", [](JpegCodedLayout& l) { l.restartInterval = 4; }, false, false},
      {"the width alone", [](JpegCodedLayout& l) { ++l.width; }, true, false},
      {"the MCU rows",
       [](JpegCodedLayout& l) {
         ++l.mcuRows;
         ++l.totalMcus;
       },
       true, false},
      {"the blocks of the MCU",
       [](JpegCodedLayout& l) { l.blockComponent[1] = l.blockComponent[0] == 0 ? 1 : 0; }, false,
       false},
      {"the coding", [](JpegCodedLayout& l) { l.coding = JpegCodedLayout::Coding::kProgressive; },
       true, false},
  };
  const JpegCodedLayout original = LayoutOf("baseline");
  for (const auto& row : rows) {
    JpegCodedLayout changed = original;
    row.apply(changed);
    EXPECT_EQ(SameJpegCoding(original, changed), row.sameCoding) << row.change;
    EXPECT_EQ(SameJpegLayout(original, changed), row.sameLayout) << row.change;
  }
}

TEST(JpegCodingLikeness, TablesAreAlikeByTheirCountsAndSymbols) {
  JpegHuffmanTable a;
  a.codeCount[2] = 1;
  a.symbols[0] = 4;
  JpegHuffmanTable b = a;
  EXPECT_TRUE(SameHuffmanTable(a, b));
  b.defined = !a.defined;  // the layout's business, not the table's codes
  EXPECT_TRUE(SameHuffmanTable(a, b));
  b = a;
  b.symbols[0] = 5;
  EXPECT_FALSE(SameHuffmanTable(a, b));
  b = a;
  b.codeCount[2] = 0;
  b.codeCount[3] = 1;
  EXPECT_FALSE(SameHuffmanTable(a, b));
}

}  // namespace
