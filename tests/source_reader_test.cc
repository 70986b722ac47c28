#include "card/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

// The lines of the report that begin with `prefix`, in order.
std::vector<std::string> LinesOf(const std::string& report, const std::string& prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = report.find(prefix); at != std::string::npos;
       at = report.find(prefix, at + 1)) {
    lines.push_back(report.substr(at, report.find('\n', at) - at));
  }
  return lines;
}

struct UnitCase {
  const char* name;
  // How a read that runs into a bad stretch ends.
  bool failsWithTheBytesBefore;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
  // Each unreadable range of the source, as offset and length, and each
  // zero-filled run of the piece that starts at 250000.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

// A read narrowed to 4 KiB units that gets some bytes of a unit and then
// fails: the range, and the piece's zero-filled run, begin at the first
// byte that was not delivered, not at the unit's start, and run to the
// unit's end.
TEST(SourceReader, AUnitReadInPartIsUnreadableFromItsFirstMissingByte) {
  // Units begin at multiples of 4096: 299008, 303104, 307200.
  const std::vector<UnitCase> cases = {
      {"bytes, then the failure, in one read", true, {{300000, 300100}}, {{300000, 3104}}},
      {"bytes, then the failure, at a unit's start", true, {{303104, 303200}}, {{303104, 4096}}},
      {"the second bad stretch within the narrowed block",
       false,
       {{300000, 300100}, {305000, 305010}},
       {{300000, 3104}, {305000, 2200}}},
      {"both ways at once",
       true,
       {{300000, 300100}, {305000, 305010}},
       {{300000, 3104}, {305000, 2200}}},
  };
  std::vector<std::uint8_t> bytes = Filler(600000, 3);
  for (std::size_t at : {1000, 250000, 400000}) Plant(bytes, at);
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFiles host;
    FakeHostFiles::File& source = host.files["card.img"];
    source.bytes = bytes;
    source.unreadable = c.unreadable;
    source.failsWithTheBytesBefore = c.failsWithTheBytesBefore;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(outcome.status, card_status::kUnreadable) << outcome.errors;

    std::vector<std::uint8_t> asRead = bytes;
    std::vector<std::string> rangeLines;
    std::vector<std::string> fillLines;
    for (const auto& [offset, length] : c.ranges) {
      std::fill_n(asRead.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
      rangeLines.push_back("<markcard:unreadable offset=\"" + std::to_string(offset) +
                           "\" length=\"" + std::to_string(length) + "\"/>");
      fillLines.push_back("<byte_run file_offset=\"" + std::to_string(offset - 250000) +
                          "\" img_offset=\"" + std::to_string(offset) + "\" len=\"" +
                          std::to_string(length) + "\" fill=\"0\"/>");
    }
    EXPECT_EQ(outcome.pieces, ModelPieces(asRead));
    const std::string report = host.Text("out/report.xml");
    EXPECT_EQ(LinesOf(report, "<markcard:unreadable "), rangeLines);
    std::vector<std::string> filled;
    for (const std::string& line : LinesOf(report, "<byte_run ")) {
      if (line.ends_with(" fill=\"0\"/>")) filled.push_back(line);
    }
    EXPECT_EQ(filled, fillLines);
  }
}

}  // namespace
