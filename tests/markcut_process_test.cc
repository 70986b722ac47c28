// markcut run as a process in a fresh folder, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cut/cut_checks.h"
#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

// Builds the whole text a failing run is expected to print, so a test pins both the error code and
// the place in the program that raised it.
std::string Report(int code, ErrorLocation where) {
  return ReportLine(code, where.segment, where.offset);
}

// Digests the half-open range from `from` up to but not including `to`, so adjoining pieces share
// a bound: 0 to 5120 and 5120 to 7168 neither overlap nor leave a gap.
std::string Slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  return Digest(bytes, from, to);
}

// The digests of the piece files left in the folder, sorted; every other
// file must be one the test put there.
std::vector<std::string> PieceContents(const ScratchFolder& folder) {
  FolderState state = StateOf(folder);
  for (const auto& [name, bytes] : state.files) {
    EXPECT_TRUE(name == "out.txt" || name == "test.db") << name;
  }
  return state.pieces;
}

// Puts both input files in place before starting markcut in that folder. Tests that need an input
// to be absent, or want to keep the files of an earlier run, call RunProgram directly.
ProgramResult Cut(const ScratchFolder& folder, const std::string& list,
                  const std::vector<std::uint8_t>& source,
                  const ProcessConditions& conditions = {}) {
  folder.Write("out.txt", list);
  folder.Write("test.db", source);
  return RunProgram(MarkcutPath(), folder.Path(), conditions);
}

// The step from 0 to 1023 is too short for a piece, so the first piece is extended to 5120. The
// next is 7168 - 5120 = 2048 bytes. The last step, 500 bytes, is short as well, and the list ends
// there, so it gives no piece.
TEST(Markcut, TheWorkedExample) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> source = Filler(7 * 1024 + 500, 21);
  ProgramResult result = Cut(folder, "0\r\n1023\r\n5120\r\n7168\r\n7668\r\n", source);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(PieceContents(folder), Sorted({Slice(source, 0, 5120), Slice(source, 5120, 7168)}));
}

// A step of exactly 1024 bytes is cut, while 1000 in "an extended piece" runs on to 1500. The
// large lengths include 131072 and 131073 bytes. A negative step (5120 to 100) is passed over just
// as a short one is, and a piece reaching past the source holds only what is there: 590000 to
// 600000.
TEST(Markcut, PieceLengthsAroundTheChunkSizes) {
  const std::vector<std::uint8_t> source = Filler(600000, 22);
  const struct {
    const char* what;
    std::string list;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
  } cases[] = {
      {"1024, 2048, 2049, 4096, 4097 bytes",
       "0\r\n1024\r\n3072\r\n5121\r\n9217\r\n13314\r\n",
       {{0, 1024}, {1024, 3072}, {3072, 5121}, {5121, 9217}, {9217, 13314}}},
      {"larger than the transfer buffer",
       "10\r\n131082\r\n262155\r\n600000\r\n",
       {{10, 131082}, {131082, 262155}, {262155, 600000}}},
      {"an extended piece", "0\r\n1000\r\n1500\r\n2600\r\n", {{0, 1500}, {1500, 2600}}},
      {"a negative length", "5120\r\n100\r\n7168\r\n", {{5120, 7168}}},
      {"the list ends while extending", "0\r\n2000\r\n2500\r\n", {{0, 2000}}},
      {"a piece past the end", "590000\r\n700000\r\n800000\r\n", {{590000, 600000}}},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the pieces of one list from being counted with those of
    // the next.
    ScratchFolder folder;
    ProgramResult result = Cut(folder, c.list, source);
    EXPECT_EQ(result.exitStatus, 0) << c.what;
    std::vector<std::string> expected;
    for (auto [from, to] : c.pieces) expected.push_back(Slice(source, from, to));
    EXPECT_EQ(PieceContents(folder), Sorted(expected)) << c.what;
  }
}

TEST(Markcut, MissingFilesCreateNothing) {
  {
    ScratchFolder folder;
    folder.Write("test.db", "abc");
    ProgramResult result = RunProgram(MarkcutPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, Report(2, cut_check::kOpenList));
    // The exact list of names shows that the failed open did not leave an empty "out.txt" behind.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"test.db"});
  }
  {
    ScratchFolder folder;
    folder.Write("out.txt", "0\r\n2000\r\n");
    ProgramResult result = RunProgram(MarkcutPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, Report(2, cut_check::kOpenSource));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.txt"});
  }
}

// "12abc" is met as the end value of a piece starting at 4000. The two pieces before it are
// already complete and stay, and nothing is cut from 4000 on.
TEST(Markcut, ABadValueInTheMiddleKeepsTheEarlierPieces) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> source = Filler(9000, 23);
  ProgramResult result = Cut(folder, "0\r\n2000\r\n4000\r\n12abc\r\n9000\r\n", source);
  EXPECT_EQ(result.exitStatus, 106);
  EXPECT_EQ(result.output, Report(106, cut_check::kReadEndValue));
  EXPECT_EQ(PieceContents(folder), Sorted({Slice(source, 0, 2000), Slice(source, 2000, 4000)}));
}

TEST(Markcut, AFullDiskEndsTheRunWith101) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> source = Filler(300000, 24);
  // The limit lets "test.db" and "out.txt" be written by the test first.
  folder.Write("out.txt", "0\r\n100000\r\n300000\r\n");
  folder.Write("test.db", source);
  // The limit applies to each file, not to their sum. The first piece, 100000 bytes, fits; the
  // second needs 200000 and is stopped at 150000.
  ProgramResult result = RunProgram(MarkcutPath(), folder.Path(), {.fileSize = 150000});
  EXPECT_EQ(result.exitStatus, 101);
  EXPECT_EQ(result.output, Report(101, cut_check::kWriteChunk));
  // The cut-off piece stays in the folder with the bytes that fitted: 100000 + 150000 = 250000 is
  // where it ends in the source.
  EXPECT_EQ(PieceContents(folder),
            Sorted({Slice(source, 0, 100000), Slice(source, 100000, 250000)}));
}

TEST(Markcut, TooManyOpenFiles) {
  ScratchFolder folder;
  folder.Write("out.txt", "0\r\n2000\r\n");
  folder.Write("test.db", Filler(2000, 25));
  // The limit still leaves room to open the list, so it is the source that is refused.
  ProgramResult result = RunProgram(MarkcutPath(), folder.Path(), {.openFiles = 4});
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_EQ(result.output, Report(4, cut_check::kOpenSource));
}

// Every name a run can draw, made beforehand: the run gives up with 80,
// once 65536 names in a row are taken, and nothing is overwritten. With a
// few names free again, the next run puts its pieces there.
TEST(Markcut, NamesInUseAreNeverOverwritten) {
  ScratchFolder folder;
  std::vector<std::string> taken;
  for (int first = 0; first < 150; ++first) {
    for (int second = 0; second < 150; ++second) {
      const std::string name = std::to_string(first) + std::to_string(second) + ".jpg";
      // Different pairs can join to the same name, such as 1 with 11 and 11 with 1, both
      // "111.jpg". The 22500 pairs therefore give only the 20670 names asserted below.
      if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
      taken.push_back(name);
      // Each file holds its own name, so a later overwrite shows up in its content.
      folder.Write(name, "kept " + name);
    }
  }
  ASSERT_EQ(taken.size(), 20670u);
  const std::vector<std::uint8_t> source = Filler(9000, 26);
  ProgramResult full = Cut(folder, "0\r\n3000\r\n6000\r\n9000\r\n", source);
  EXPECT_EQ(full.exitStatus, 80);
  EXPECT_EQ(full.output, Report(80, cut_check::kCreatePiece));

  // Ten names free: each missing name is drawn among 65536 draws but for a
  // chance of about e^-20.
  std::vector<std::string> freed;
  for (std::size_t n = 0; n < 10; ++n) {
    // The largest index is 9 * 2000 + 7 = 18007, within the 20670 names, and the step spreads the
    // freed names over the whole set.
    freed.push_back(taken[n * 2000 + 7]);
    std::filesystem::remove(folder / freed.back());
  }
  // Not Cut, because "out.txt" and "test.db" are still there from the first run.
  ProgramResult spared = RunProgram(MarkcutPath(), folder.Path());
  EXPECT_EQ(spared.exitStatus, 0);
  std::vector<std::string> landed;
  for (const std::string& name : freed) {
    // Three pieces land on ten free names, so seven stay missing, and which three are used is not
    // fixed. Only the contents are compared, in sorted order.
    if (folder.Has(name)) landed.push_back(Digest(folder.Read(name)));
  }
  EXPECT_EQ(Sorted(landed),
            Sorted({Slice(source, 0, 3000), Slice(source, 3000, 6000), Slice(source, 6000, 9000)}));
  for (const std::string& name : taken) {
    if (std::find(freed.begin(), freed.end(), name) != freed.end()) continue;
    // An assertion that ends the test at the first damaged file, instead of reporting thousands.
    ASSERT_EQ(folder.Read(name), "kept " + name);
  }
}

// A file that cannot be opened gives an empty string, as the two iterators are then equal from the
// start.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The users' case: markscan and then markcut on the bundled sample recover
// every image, each piece beginning with the exact bytes of its original.
TEST(Markcut, TheSampleIsRecoveredWhole) {
  ScratchFolder folder;
  std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIR) / "test.db", folder / "test.db");
  // The order matters: markscan writes the "out.txt" that markcut then reads.
  ASSERT_EQ(RunProgram(MarkscanPath(), folder.Path()).exitStatus, 0);
  ASSERT_EQ(RunProgram(MarkcutPath(), folder.Path()).exitStatus, 0);
  std::vector<std::string> pieces;
  for (const std::string& name : folder.Names()) {
    // The bytes themselves are kept here, since a digest could not be compared by its beginning.
    if (name != "out.txt" && name != "test.db") pieces.push_back(folder.Read(name));
  }
  std::vector<std::string> originals;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(SAMPLE_DIR) / "images")) {
    originals.push_back(ReadFile(entry.path()));
  }
  ASSERT_EQ(originals.size(), 5u);
  EXPECT_EQ(pieces.size(), originals.size());
  for (const std::string& original : originals) {
    // A piece may run on past the end of its image, so only its beginning is compared. Exactly one
    // match for each original also rules out an image that was cut twice.
    EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                            [&](const std::string& piece) { return piece.starts_with(original); }),
              1);
  }
}

}  // namespace
