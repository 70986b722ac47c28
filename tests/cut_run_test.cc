/*
 * Runs the cutter against a fake host and compares the piece files it leaves with slices of the
 * source. A test puts a list of offsets in out.txt and the source bytes in test.db, Cut calls
 * RunCut with a fixed clock, and whatever else then lies on the host counts as a piece. The
 * expected names come from a PieceNamer seeded with the same clock, so both sides have to draw
 * names in the same order. The later tests make names, numbers or disk space run out and check
 * what stays behind.
 */
#include "cut/cut_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cut/cut_checks.h"
#include "cut/piece_naming.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

using Op = FakeHostFiles::Op;

// Both RunCut and MidnightNames start from this time; with two different times the expected names
// would not match those of the run.
constexpr TimeOfDay kMidnight{0, 0, 0, 0};

// The names a run started at midnight draws, in order, when none is taken.
std::vector<std::string> MidnightNames(int count) {
  PieceNamer namer;
  namer.SeedFromClock(kMidnight);
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) names.emplace_back(namer.PieceFileName().View());
  return names;
}

struct CutResult {
  RunOutcome outcome;
  // The piece files left, by name, with their bytes.
  std::map<std::string, std::vector<std::uint8_t>> pieces;
};

// Takes the host by reference so that a test can set up taken names, failures or disk space before
// the run and look at host.calls after it. Files that were there before the run are in the result
// too, apart from the two inputs.
CutResult Cut(FakeHostFiles& host) {
  InOutRes io;
  CutResult result;
  result.outcome = RunCut(host, io, kMidnight);
  for (const auto& [name, file] : host.files) {
    if (name != "out.txt" && name != "test.db") result.pieces[name] = file.bytes;
  }
  return result;
}

CutResult Cut(const std::string& list, const std::vector<std::uint8_t>& source) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = Bytes(list);
  host.files["test.db"].bytes = source;
  return Cut(host);
}

// Half-open: the byte at from is in, the one at to is not. Both must lie within bytes, as the
// iterators are not checked.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t to) {
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Pieces as (start, end) offsets, named in the order of a midnight run.
std::map<std::string, std::vector<std::uint8_t>> Pieces(
    const std::vector<std::uint8_t>& source,
    std::vector<std::pair<std::size_t, std::size_t>> ranges) {
  // Range n gets the nth name, which holds only while no name is taken and no earlier piece uses
  // up a name without leaving a file.
  std::vector<std::string> names = MidnightNames(static_cast<int>(ranges.size()));
  std::map<std::string, std::vector<std::uint8_t>> pieces;
  for (std::size_t n = 0; n < ranges.size(); ++n) {
    pieces[names[n]] = Slice(source, ranges[n].first, ranges[n].second);
  }
  return pieces;
}

TEST(CutRun, TheWorkedExample) {
  // The size is 7668, the last value of the list. 0 to 1023 is one byte short of 1024, so that
  // piece goes on to 5120; 5120 to 7168 has 2048 bytes; 7168 to 7668 has only 500.
  const std::vector<std::uint8_t> source = Filler(7 * 1024 + 500, 1);
  CutResult result = Cut("0\r\n1023\r\n5120\r\n7168\r\n7668\r\n", source);
  EXPECT_FALSE(result.outcome.Failed());
  // The third piece, too short when the list ran out, leaves no file.
  EXPECT_EQ(result.pieces, Pieces(source, {{0, 5120}, {5120, 7168}}));
}

TEST(CutRun, PiecesFormedFromTheList) {
  const std::vector<std::uint8_t> source = Filler(400000, 2);
  // A piece shorter than 1024 bytes takes the next value as its end. So 100, 100, 1124 starts with
  // length 0 and ends with exactly 1024, and 5120, 100, 7168 passes over the end that lies before
  // the start and comes to 2048.
  const struct {
    const char* what;
    std::string list;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
  } cases[] = {
      {"one value only", "400000\r\n", {}},
      {"empty list", "", {}},
      {"exactly 1024", "0\r\n1024\r\n", {{0, 1024}}},
      {"1023 is extended", "0\r\n1023\r\n3000\r\n", {{0, 3000}}},
      {"lengths around the chunk",
       "0\r\n2048\r\n4097\r\n8193\r\n12289\r\n143362\r\n274435\r\n400000\r\n",
       {{0, 2048},
        {2048, 4097},
        {4097, 8193},
        {8193, 12289},
        {12289, 143362},
        {143362, 274435},
        {274435, 400000}}},
      {"values passed over start no piece", "0\r\n500\r\n900\r\n2948\r\n", {{0, 2948}}},
      {"the same value twice", "100\r\n100\r\n1124\r\n", {{100, 1124}}},
      {"a value below the one before", "5120\r\n100\r\n7168\r\n", {{5120, 7168}}},
      {"a blank line after the last value", "0\r\n2000\r\n\r\n", {{0, 2000}}},
      {"LF line ends", "0\n2000\n5000\n", {{0, 2000}, {2000, 5000}}},
  };
  for (const auto& c : cases) {
    CutResult result = Cut(c.list, source);
    EXPECT_FALSE(result.outcome.Failed()) << c.what;
    EXPECT_EQ(result.pieces, Pieces(source, c.pieces)) << c.what;
  }
}

// Only bytes the source holds reach a piece file; a piece with none of
// them leaves no file.
TEST(CutRun, PiecesThatRunPastTheEndOfTheSource) {
  const std::vector<std::uint8_t> source = Filler(3000, 3);
  {
    // Of 2000 to 5000 the source holds only 1000 bytes, and of 5000 to 7000 none, so two files are
    // left.
    CutResult result = Cut("0\r\n2000\r\n5000\r\n7000\r\n", source);
    EXPECT_FALSE(result.outcome.Failed());
    std::vector<std::string> names = MidnightNames(3);
    EXPECT_EQ(result.pieces,
              (std::map<std::string, std::vector<std::uint8_t>>{
                  {names[0], Slice(source, 0, 2000)}, {names[1], Slice(source, 2000, 3000)}}));
  }
  {
    // A negative start is the position 2^32 - 5, far past the end.
    CutResult result = Cut("-5\r\n2000\r\n", source);
    EXPECT_FALSE(result.outcome.Failed());
    EXPECT_TRUE(result.pieces.empty());
  }
}

TEST(CutRun, ANameInUseIsNeverOverwritten) {
  const std::vector<std::uint8_t> source = Filler(9000, 4);
  const std::vector<std::string> names = MidnightNames(5);
  FakeHostFiles host;
  host.files["out.txt"].bytes = Bytes("0\r\n3000\r\n6000\r\n9000\r\n");
  host.files["test.db"].bytes = source;
  // With the first and third names taken, the three pieces go to the second, fourth and fifth.
  host.files[names[0]].bytes = Bytes("earlier image");
  host.files[names[2]].bytes = Bytes("another one");
  CutResult result = Cut(host);
  EXPECT_FALSE(result.outcome.Failed());
  EXPECT_EQ(result.pieces, (std::map<std::string, std::vector<std::uint8_t>>{
                               {names[0], Bytes("earlier image")},
                               {names[1], Slice(source, 0, 3000)},
                               {names[2], Bytes("another one")},
                               {names[3], Slice(source, 3000, 6000)},
                               {names[4], Slice(source, 6000, 9000)}}));
}

TEST(CutRun, WhenEveryNameIsTakenTheRunEndsWith80) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = Bytes("0\r\n3000\r\n");
  host.files["test.db"].bytes = Filler(3000, 5);
  // Every attempt to create a piece fails as if the name existed, so the run has to give up by
  // itself; the count below shows that it does so after 65536 attempts.
  host.FailCall(Op::CreateNew, 0, io_code::kFileExists);
  CutResult result = Cut(host);
  EXPECT_EQ(result.outcome.code, io_code::kFileExists);
  EXPECT_EQ(result.outcome.where, cut_check::kCreatePiece);
  int attempts = 0;
  for (const std::string& call : host.calls) attempts += call.starts_with("CreateNew");
  EXPECT_EQ(attempts, 65536);
}

TEST(CutRun, ABadValueEndsTheRunAndEarlierPiecesStayComplete) {
  const std::vector<std::uint8_t> source = Filler(9000, 6);
  const std::vector<std::string> names = MidnightNames(2);
  {
    // The bad value is met as the end of the second piece, before a file exists for it, so only
    // the first piece is left.
    CutResult result = Cut("0\r\n2000\r\nxx\r\n5000\r\n", source);
    EXPECT_EQ(result.outcome.code, io_code::kInvalidNumber);
    EXPECT_EQ(result.outcome.where, cut_check::kReadEndValue);
    EXPECT_EQ(result.pieces, Pieces(source, {{0, 2000}}));
  }
  {
    // Read during an extension: the piece file just created stays, empty.
    CutResult result = Cut("0\r\n2000\r\n2100\r\n$x\r\n", source);
    EXPECT_EQ(result.outcome.code, io_code::kInvalidNumber);
    EXPECT_EQ(result.outcome.where, cut_check::kReadExtending);
    EXPECT_EQ(result.pieces, (std::map<std::string, std::vector<std::uint8_t>>{
                                 {names[0], Slice(source, 0, 2000)}, {names[1], {}}}));
  }
}

TEST(CutRun, AFullDiskEndsTheRunWith101AndThePieceKeepsWhatItTook) {
  const std::vector<std::uint8_t> source = Filler(9000, 7);
  FakeHostFiles host;
  host.files["out.txt"].bytes = Bytes("0\r\n3000\r\n9000\r\n");
  host.files["test.db"].bytes = source;
  // The first piece takes 3000 of the 4000 bytes; the second gets the remaining 1000 of the 6000
  // it needs, which is the slice from 3000 to 4000.
  host.diskSpace = 4000;
  CutResult result = Cut(host);
  EXPECT_EQ(result.outcome.code, io_code::kShortWrite);
  EXPECT_EQ(result.outcome.where, cut_check::kWriteChunk);
  EXPECT_EQ(result.pieces, Pieces(source, {{0, 3000}, {3000, 4000}}));
}

}  // namespace
