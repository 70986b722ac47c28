// Both programs run as Windows processes in a fresh folder, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "cut/cut_checks.h"
#include "cut/piece_naming.h"
#include "scan/scan_checks.h"
#include "tests/folder_state.h"
#include "tests/test_bytes.h"
#include "tests/win32_program_runner.h"

namespace {

std::string Report(int code, ErrorLocation where) {
  return ReportLine(code, where.segment, where.offset);
}

// The list markscan writes for the sample on Linux, byte for byte.
const std::string kSampleList = "3000\r\n10099\r\n18430\r\n24768\r\n33101\r\n39469\r\n";

// The local time read here, not through the clock of the programs' host
// layer, so that a fault there cannot hide in the expected names.
int HundredthsNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return ((now.wHour * 60 + now.wMinute) * 60 + now.wSecond) * 100 + now.wMilliseconds / 10;
}

TimeOfDay AtHundredth(int hundredths) {
  constexpr int kDay = 24 * 60 * 60 * 100;
  hundredths %= kDay;
  return TimeOfDay{static_cast<std::uint8_t>(hundredths / 360000),
                   static_cast<std::uint8_t>(hundredths / 6000 % 60),
                   static_cast<std::uint8_t>(hundredths / 100 % 60),
                   static_cast<std::uint8_t>(hundredths % 100)};
}

// The piece files a markcut run started at `start` makes: the pieces in
// order, under the names that clock reading draws, each name already in use
// (taken before the run, or by an earlier piece) passed over.
std::map<std::string, std::string> PiecesNamedBy(const TimeOfDay& start,
                                                 const std::vector<std::string>& pieces,
                                                 const std::set<std::string>& taken = {}) {
  PieceNamer namer;
  namer.SeedFromClock(start);
  std::map<std::string, std::string> named;
  for (const std::string& piece : pieces) {
    std::string name;
    do {
      name = std::string(namer.PieceFileName().View());
    } while (named.count(name) != 0 || taken.count(name) != 0);
    named[name] = piece;
  }
  return named;
}

// Every file of the folder that is not the list or the source, by name.
std::map<std::string, std::string> PiecesIn(const ScratchFolder& folder) {
  std::map<std::string, std::string> pieces;
  for (const std::string& name : folder.Names()) {
    if (name != "out.txt" && name != "test.db") pieces[name] = folder.Read(name);
  }
  return pieces;
}

// Runs markcut in the folder and tells whether the files it leaves beside
// `kept` are the pieces, under the names of one hundredth of the run's clock.
bool CutNamesThePiecesByItsClock(const ScratchFolder& folder,
                                 const std::vector<std::string>& pieces,
                                 const std::map<std::string, std::string>& kept = {}) {
  const int before = HundredthsNow();
  ProgramResult cut = RunProgram(MarkcutPath(), folder.Path());
  int after = HundredthsNow();
  if (after < before) after += 24 * 60 * 60 * 100;
  EXPECT_EQ(cut.exitStatus, 0);
  EXPECT_EQ(cut.output, "");
  std::set<std::string> taken;
  for (const auto& [name, text] : kept) taken.insert(name);
  const std::map<std::string, std::string> left = PiecesIn(folder);
  for (int hundredth = before; hundredth <= after; ++hundredth) {
    std::map<std::string, std::string> expected =
        PiecesNamedBy(AtHundredth(hundredth), pieces, taken);
    expected.insert(kept.begin(), kept.end());
    if (left == expected) return true;
  }
  ADD_FAILURE() << "no clock reading of the run names the pieces as they are: "
                << ::testing::PrintToString(folder.Names());
  return false;
}

void SetReadOnly(const std::filesystem::path& path) {
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
}

// The scratch folder cannot remove a read-only file.
void ClearReadOnly(const ScratchFolder& folder) {
  for (const std::string& name : folder.Names()) {
    SetFileAttributesW((folder / name).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The users' case: markscan and then markcut on the bundled sample. The list
// is the one Linux writes; the pieces are the same bytes under the very names
// that some hundredth of the run's clock draws. The image is read-only, as
// users keep what they recover from, and so is the list once it is made.
TEST(Win32Programs, TheSampleCarvesAsOnLinux) {
  ScratchFolder folder;
  std::filesystem::copy_file(BesideTheTests("sample/test.db"), folder / "test.db");
  const std::string source = folder.Read("test.db");
  ASSERT_EQ(source.size(), 39469u);
  SetReadOnly(folder / "test.db");

  ProgramResult scan = RunProgram(MarkscanPath(), folder.Path());
  EXPECT_EQ(scan.exitStatus, 0);
  EXPECT_EQ(scan.output, "");
  ASSERT_EQ(folder.Read("out.txt"), kSampleList);
  SetReadOnly(folder / "out.txt");

  const std::vector<std::string> pieces = {
      source.substr(3000, 7099),  source.substr(10099, 8331), source.substr(18430, 6338),
      source.substr(24768, 8333), source.substr(33101, 6368),
  };
  EXPECT_TRUE(CutNamesThePiecesByItsClock(folder, pieces));
  EXPECT_EQ(folder.Read("test.db"), source);
  EXPECT_EQ(folder.Read("out.txt"), kSampleList);
  ClearReadOnly(folder);
}

struct FolderCase {
  const char* what;
  std::function<void(const ScratchFolder&)> prepare;
  bool markcut;  // else markscan
  int exitStatus;
  ErrorLocation where;
  // Every file the folder holds afterwards, with its bytes ("<dir>" for a
  // directory); no piece file is left by any of these runs.
  std::map<std::string, std::string> left;
};

void MakeDirectory(const ScratchFolder& folder, const std::string& name) {
  std::filesystem::create_directory(folder / name);
}

// Failures before the first piece: the run ends with the host's code at its
// check, and every file is as it was.
TEST(Win32Programs, FilesThatCannotBeOpenedOrCut) {
  const std::string source = "ab\xff\xd8\xff\xe0yz";
  const std::string list = "0\r\n2000\r\n";
  const FolderCase cases[] = {
      {"markscan: no test.db",
       [&](const ScratchFolder& f) { f.Write("out.txt", list); },
       false,
       2,
       scan_check::kOpenSource,
       {{"out.txt", list}}},
      {"markcut: no out.txt",
       [&](const ScratchFolder& f) { f.Write("test.db", source); },
       true,
       2,
       cut_check::kOpenList,
       {{"test.db", source}}},
      {"markcut: no test.db",
       [&](const ScratchFolder& f) { f.Write("out.txt", list); },
       true,
       2,
       cut_check::kOpenSource,
       {{"out.txt", list}}},
      {"markscan: test.db is a directory",
       [&](const ScratchFolder& f) { MakeDirectory(f, "test.db"); },
       false,
       5,
       scan_check::kOpenSource,
       {{"test.db", "<dir>"}}},
      {"markscan: out.txt is a directory",
       [&](const ScratchFolder& f) {
         f.Write("test.db", source);
         MakeDirectory(f, "out.txt");
       },
       false,
       5,
       scan_check::kCreateList,
       {{"test.db", source}, {"out.txt", "<dir>"}}},
      {"markcut: out.txt is a directory",
       [&](const ScratchFolder& f) {
         f.Write("test.db", source);
         MakeDirectory(f, "out.txt");
       },
       true,
       5,
       cut_check::kOpenList,
       {{"test.db", source}, {"out.txt", "<dir>"}}},
      {"markcut: test.db is a directory",
       [&](const ScratchFolder& f) {
         f.Write("out.txt", list);
         MakeDirectory(f, "test.db");
       },
       true,
       5,
       cut_check::kOpenSource,
       {{"test.db", "<dir>"}, {"out.txt", list}}},
      {"markscan: out.txt has the read-only attribute",
       [&](const ScratchFolder& f) {
         f.Write("test.db", source);
         f.Write("out.txt", "an older list\r\n");
         SetReadOnly(f / "out.txt");
       },
       false,
       5,
       scan_check::kCreateList,
       {{"test.db", source}, {"out.txt", "an older list\r\n"}}},
      {"markscan: out.txt is a hard link to test.db",
       [&](const ScratchFolder& f) {
         f.Write("test.db", source);
         ASSERT_TRUE(CreateHardLinkW((f / "out.txt").wstring().c_str(),
                                     (f / "test.db").wstring().c_str(), nullptr));
       },
       false,
       5,
       scan_check::kCreateList,
       {{"test.db", source}, {"out.txt", source}}},
  };
  for (const FolderCase& c : cases) {
    ScratchFolder folder;
    c.prepare(folder);
    ProgramResult result = RunProgram(c.markcut ? MarkcutPath() : MarkscanPath(), folder.Path());
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what;
    EXPECT_EQ(result.output, Report(c.exitStatus, c.where)) << c.what;
    EXPECT_EQ(StateOf(folder), (FolderState{c.left, {}})) << c.what;
    ClearReadOnly(folder);
  }
}

// The first two names of every hundredth of the next seconds, made
// beforehand: the run passes over each one it draws, and touches none.
TEST(Win32Programs, TakenPieceNamesArePassedOver) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> filler = Filler(9000, 27);
  const std::string source(filler.begin(), filler.end());
  folder.Write("test.db", source);
  folder.Write("out.txt", "0\r\n3000\r\n6000\r\n9000\r\n");

  constexpr int kHundredthsAhead = 1000;
  const int now = HundredthsNow();
  std::map<std::string, std::string> kept;
  for (int hundredth = now; hundredth <= now + kHundredthsAhead; ++hundredth) {
    PieceNamer namer;
    namer.SeedFromClock(AtHundredth(hundredth));
    for (int draw = 0; draw < 2; ++draw) {
      const std::string name(namer.PieceFileName().View());
      kept[name] = "kept " + name;
    }
  }
  for (const auto& [name, text] : kept) folder.Write(name, text);
  int started = HundredthsNow();
  if (started < now) started += 24 * 60 * 60 * 100;
  ASSERT_LT(started, now + kHundredthsAhead) << "making the names took too long";

  EXPECT_TRUE(CutNamesThePiecesByItsClock(
      folder, {source.substr(0, 3000), source.substr(3000, 3000), source.substr(6000, 3000)},
      kept));
}

}  // namespace
