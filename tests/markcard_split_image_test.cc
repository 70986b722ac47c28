// markcard on a raw image split into more parts than a process may hold
// open: the parts are read as the whole, with no more than a few open at
// once, under a real limit on open files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/scratch_folder.h"
#include "tests/test_bytes.h"

namespace {

namespace fs = std::filesystem;

// The bytes of every piece file under `dir`, sorted: the pieces of two
// runs on the same bytes are the same, whatever names they drew.
std::vector<std::string> PieceContents(const fs::path& dir) {
  std::vector<std::string> pieces;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    pieces.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

ProgramResult Carve(const ScratchFolder& folder, const std::string& source,
                    const std::string& dir) {
  ProcessConditions conditions;
  conditions.arguments = {"-q", "--type=jfif", source, dir};
  conditions.errorTo = ProcessConditions::ErrorTo::kPipe;
  // Far fewer than the parts: a source that held every part open would
  // fail at the 60th.
  conditions.openFiles = 64;
  return RunProgram(MarkcardPath(), folder.Path(), conditions);
}

TEST(MarkcardSplitImage, ThirtyThousandPartsAreReadAsTheWholeWithFewOpen) {
  constexpr std::size_t kParts = 30000;
  constexpr std::size_t kPartBytes = 512;
  std::vector<std::uint8_t> whole = Filler(kParts * kPartBytes, 34);
  // Starts every 37 KiB and a little: each piece crosses parts' edges.
  for (std::size_t at = 100; at + 4 <= whole.size(); at += 37 * 1024 + 7) Plant(whole, at);
  ScratchFolder folder;
  folder.Write("card.img", whole);
  fs::create_directory(folder / "parts");
  for (std::size_t part = 0; part < kParts; ++part) {
    char name[32];
    std::snprintf(name, sizeof name, "parts/card.%05zu", part + 1);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data() + part * kPartBytes), kPartBytes);
  }

  const ProgramResult wholeRun = Carve(folder, "card.img", "out-whole");
  ASSERT_EQ(wholeRun.exitStatus, 0) << wholeRun.errors;
  const ProgramResult splitRun = Carve(folder, "parts/card.00001", "out-split");
  ASSERT_EQ(splitRun.exitStatus, 0) << splitRun.errors;
  const std::vector<std::string> pieces = PieceContents(folder / "out-whole");
  EXPECT_GT(pieces.size(), 300u);
  EXPECT_TRUE(PieceContents(folder / "out-split") == pieces);
  const std::string report = folder.Read("out-split/report.xml");
  EXPECT_NE(report.find("<image_filename>parts/card.30000</image_filename>"), std::string::npos);
}

}  // namespace
