// markscan run as a process in a fresh folder, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scan/scan_checks.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

std::string Report(int code, ErrorLocation where) {
  return ReportLine(code, where.segment, where.offset);
}

// markscan reads in blocks of 1 MiB; the list must not show where they end.
TEST(Markscan, ListsEverySignatureAroundEveryBlockBoundary) {
  ScratchFolder folder;
  constexpr std::size_t kMiB = 1 << 20;
  std::vector<std::uint8_t> source = Filler(3 * kMiB + 3, 11);
  for (std::size_t boundary = 2048; boundary < source.size(); boundary += 2048) {
    // A different place around each 2048-byte boundary, -7 to +4 of it, but
    // none near the 1 MiB ones, which are tried one place at a time below.
    const std::size_t at = boundary - 7 + (boundary / 2048) % 12;
    if (boundary % kMiB != 0 && at + 4 <= source.size()) Plant(source, at);
  }
  for (std::size_t boundary : {kMiB, 2 * kMiB, 3 * kMiB}) {
    for (std::size_t at = boundary - 4; at <= boundary && at + 4 <= source.size(); ++at) {
      std::vector<std::uint8_t> copy = source;
      Plant(copy, at);
      folder.Write("test.db", copy);
      ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(folder.Read("out.txt"), ExpectedList(copy)) << at;
    }
  }
}

TEST(Markscan, EmptyAndTinySources) {
  const struct {
    std::string source;
    std::string list;
  } cases[] = {
      {"", "0\r\n"},
      {"\xff", "1\r\n"},
      {"\xff\xd8\xff", "3\r\n"},
      {"\xff\xd8\xff\xe0", "0\r\n4\r\n"},
      {std::string("\xff\xd8\xff\xe0\0", 5), "0\r\n5\r\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("test.db", c.source);
    folder.Write("out.txt", "an older list that is replaced\r\n");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(folder.Read("out.txt"), c.list);
  }
}

TEST(Markscan, FilesThatCannotBeOpened) {
  {
    ScratchFolder folder;
    folder.Write("out.txt", "7\r\n");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, Report(2, scan_check::kOpenSource));
    EXPECT_EQ(folder.Read("out.txt"), "7\r\n");
  }
  {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "test.db");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(result.output, Report(5, scan_check::kOpenSource));
    EXPECT_FALSE(folder.Has("out.txt"));
  }
  {
    ScratchFolder folder;
    folder.Write("test.db", "abc");
    std::filesystem::create_directory(folder / "out.txt");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(result.output, Report(5, scan_check::kCreateList));
  }
  {
    // Room for the loader's files and "test.db", none for "out.txt".
    ScratchFolder folder;
    folder.Write("test.db", "abc");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path(), {.openFiles = 4});
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.output, Report(4, scan_check::kCreateList));
  }
}

// Offsets of 2 GiB and more do not fit the list, so such a source is refused
// at the size check, before "out.txt" is touched; on a 32-bit host too,
// where open and fstat must not fail on it first. Sparse, it takes no disk.
TEST(Markscan, ASourceOf3GiBIsRefusedAtTheSizeCheck) {
  ScratchFolder folder;
  folder.Write("test.db", "");
  folder.Write("out.txt", "7\r\n");
  ASSERT_EQ(::truncate((folder / "test.db").c_str(), off_t{3} << 30), 0);
  ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
  EXPECT_EQ(result.exitStatus, 106);
  EXPECT_EQ(result.output, Report(106, scan_check::kSourceTooLarge));
  EXPECT_EQ(folder.Read("out.txt"), "7\r\n");
}

TEST(Markscan, AListThatTheDiskCannotHoldIsAFailure) {
  std::vector<std::uint8_t> source = Filler(100000, 12);
  for (std::size_t at = 0; at + 4 <= source.size(); at += 999) Plant(source, at);
  {
    ScratchFolder folder;
    folder.Write("test.db", source);
    std::filesystem::create_symlink("/dev/full", folder / "out.txt");
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, 101);
    EXPECT_EQ(result.output, Report(101, scan_check::kEndOfRun));
  }
  {
    ScratchFolder folder;
    folder.Write("test.db", source);
    ProgramResult result = RunProgram(MarkscanPath(), folder.Path(), {.fileSize = 300});
    EXPECT_EQ(result.exitStatus, 101);
    EXPECT_EQ(result.output, Report(101, scan_check::kEndOfRun));
    EXPECT_EQ(folder.Read("out.txt"), ExpectedList(source).substr(0, 300));
  }
}

}  // namespace
