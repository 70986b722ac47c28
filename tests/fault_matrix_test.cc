// Every check of both programs made to fail in turn. For each: the exact
// report line, a location of its own, the exit status, and what is left on
// disk. Where the host can make the fault for real, the programs run as
// processes; where it cannot (a failing close, size query, seek or removal,
// an input/output error), the fault is injected through the host double.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "common/fatal_report.h"
#include "cut/cut_checks.h"
#include "cut/cut_run.h"
#include "scan/scan_checks.h"
#include "scan/scan_run.h"
#include "tests/fake_host_files.h"
#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

using Op = FakeHostFiles::Op;

enum class Program { Markscan, Markcut };

struct Observed {
  int exitStatus = -1;
  std::string output;
  FolderState state;
};

using Make = std::function<Observed()>;

// A run of the real program in a folder that `setup` prepares.
Make Real(Program program, std::function<void(const ScratchFolder&)> setup,
          ProcessConditions conditions = {}) {
  // Captures by value because the closure is stored in a row and called later, after the
  // parameters are gone. Each call makes its own folder, so no row sees what another one left.
  return [=] {
    ScratchFolder folder;
    setup(folder);
    ProgramResult result = RunProgram(program == Program::Markscan ? MarkscanPath() : MarkcutPath(),
                                      folder.Path(), conditions);
    return Observed{result.exitStatus, result.output, StateOf(folder)};
  };
}

// A run against the host double, ended as the programs end it.
Make Injected(Program program, std::function<void(FakeHostFiles&)> setup) {
  return [=] {
    FakeHostFiles host;
    setup(host);
    InOutRes io;
    const RunOutcome outcome =
        program == Program::Markscan ? RunScan(host, io) : RunCut(host, io, TimeOfDay{0, 0, 0, 0});
    // The break flag is false: a true one would replace the status and the report with 255 and ^C,
    // and the outcome could not be compared.
    const RunEnd end(outcome, false);
    // The text is copied into a string because `end` is destroyed when the closure returns.
    return Observed{end.ExitStatus(), std::string(end.Text()), StateOf(host)};
  };
}

// 5000 bytes, which kList cuts into pieces of 2000 and 3000. Rows whose list reads 6000 and 8000
// begin past these bytes, so their piece gets none. The constants below that are built from this
// one rely on namespace-scope objects of one file being initialised in the order they are defined.
const std::vector<std::uint8_t> kSource = Filler(5000, 41);
const std::string kSourceText(kSource.begin(), kSource.end());
const std::string kList = "0\r\n2000\r\n5000\r\n";

std::vector<std::uint8_t> ScanSource() {
  std::vector<std::uint8_t> source = Filler(100000, 42);
  // Plants at 10, 1121, 2232 and so on. The condition keeps four bytes free at each spot: the last
  // is 98889, since the next, 100000, would start at the end of the source.
  for (std::size_t at = 10; at + 4 <= source.size(); at += 1111) Plant(source, at);
  return source;
}
const std::vector<std::uint8_t> kScanSource = ScanSource();
const std::string kScanSourceText(kScanSource.begin(), kScanSource.end());
const std::string kScanList = ExpectedList(kScanSource);
// The lines of the list without the size line.
const std::string kScanOffsets = kScanList.substr(0, kScanList.rfind("100000\r\n"));

void SourceAndListIn(const ScratchFolder& folder) {
  folder.Write("test.db", kSource);
  folder.Write("out.txt", kList);
}

void SourceAndList(FakeHostFiles& host, const std::string& list = kList,
                   const std::vector<std::uint8_t>& source = kSource) {
  host.files["test.db"].bytes = source;
  host.files["out.txt"].bytes = Bytes(list);
}

// The old list differs from what a scan of this source writes, so the expected state tells a run
// that stopped before creating out.txt (still 7) from one that had already truncated it.
void ScanSourceAndOldList(FakeHostFiles& host) {
  host.files["test.db"].bytes = kScanSource;
  host.files["out.txt"].bytes = Bytes("7\r\n");
}

// Wraps a setup so that the nth call of one host operation on one file fails with the given code.
// A row must know how often the program makes that call before the check it aims at: the second
// QuerySize on test.db, for example, is the one that comes after the offsets are listed.
std::function<void(FakeHostFiles&)> Failing(Op op, int nth, IoCode code, std::string name,
                                            std::function<void(FakeHostFiles&)> setup) {
  return [=](FakeHostFiles& host) {
    setup(host);
    host.FailCall(op, nth, code, name);
  };
}

// One fault and all it should leave. `code` is expected twice, in the report line and as the exit
// status; `where` must be the location of the check that is meant to catch the fault.
struct Row {
  const char* what;
  Program program;
  Make make;
  IoCode code;
  ErrorLocation where;
  FolderState left;
};

TEST(FaultMatrix, EveryCheckOfBothPrograms) {
  // These paddings bring the text up to a chosen offset to 128 bytes: 125 spaces and "0\r\n", or
  // "0\r\n", 120 spaces and "100\r\n" (3 + 120 + 5). The rows that use them fail the second read
  // of out.txt and expect it inside the end test that follows that offset. Another length could
  // move that read to a different check.
  const std::string spaces120(120, ' ');
  const std::string spaces125(125, ' ');
  const std::string oldList = "7\r\n";
  const std::vector<std::string> noPieces;
  const std::vector<std::string> firstPiece = {Digest(kSource, 0, 2000)};
  const std::vector<std::string> emptyPiece = {Digest("")};
  const FolderState cutInputs{{{"out.txt", kList}, {"test.db", kSourceText}}, noPieces};
  // Expected state of a markcut run: both inputs untouched, plus the pieces. These are sorted as
  // StateOf sorts them, because they are compared as vectors. With fileSize 2500, for example, the
  // first piece has its 2000 bytes and the second stops at 2500, which is source bytes 2000 to
  // 4500.
  const auto cutInputsWith = [&](std::vector<std::string> pieces, std::string list = kList) {
    return FolderState{{{"out.txt", list}, {"test.db", kSourceText}}, Sorted(std::move(pieces))};
  };
  const auto scanLeft = [&](std::string list) {
    return FolderState{{{"out.txt", list}, {"test.db", kScanSourceText}}, noPieces};
  };

  // Building the table runs nothing; each `make` is called in the loop below. Descriptor limits
  // count the three standard streams: with 4, one file can be opened and the second fails (out.txt
  // in markscan, test.db in markcut); with 5, markcut opens both inputs and fails on its first
  // piece. A new row needs a `left` that holds everything the run leaves, since the states are
  // compared whole.
  const Row rows[] = {
      // markscan
      {"markscan: no test.db", Program::Markscan,
       Real(Program::Markscan, [](const ScratchFolder& f) { f.Write("out.txt", "7\r\n"); }), 2,
       scan_check::kOpenSource, {{{"out.txt", oldList}}, noPieces}},
      {"markscan: test.db a directory", Program::Markscan,
       Real(Program::Markscan,
            [](const ScratchFolder& f) { std::filesystem::create_directory(f / "test.db"); }),
       5, scan_check::kOpenSource, {{{"test.db", "<dir>"}}, noPieces}},
      {"markscan: input/output error opening test.db", Program::Markscan,
       Injected(Program::Markscan,
                Failing(Op::OpenForReading, 1, 162, "test.db", ScanSourceAndOldList)),
       162, scan_check::kOpenSource, scanLeft(oldList)},
      {"markscan: test.db of 2 GiB", Program::Markscan,
       Injected(Program::Markscan,
                [](FakeHostFiles& host) {
                  // The double merely reports this size; the stored bytes stay as they were. 1 <<
                  // 31 is 2147483648, one more than a signed 32-bit integer holds. The check comes
                  // before out.txt is created, so the old list is expected to survive.
                  ScanSourceAndOldList(host);
                  host.files["test.db"].reportedSize = std::uint64_t(1) << 31;
                }),
       106, scan_check::kSourceTooLarge, scanLeft(oldList)},
      {"markscan: out.txt a directory", Program::Markscan,
       Real(Program::Markscan,
            [](const ScratchFolder& f) {
              f.Write("test.db", kScanSource);
              std::filesystem::create_directory(f / "out.txt");
            }),
       5, scan_check::kCreateList, {{{"out.txt", "<dir>"}, {"test.db", kScanSourceText}}, noPieces}},
      {"markscan: no file handle for out.txt", Program::Markscan,
       Real(Program::Markscan, [](const ScratchFolder& f) { f.Write("test.db", kScanSource); },
            {.openFiles = 4}),
       4, scan_check::kCreateList, {{{"test.db", kScanSourceText}}, noPieces}},
      {"markscan: out.txt write-protected", Program::Markscan,
       Injected(Program::Markscan,
                Failing(Op::CreateTruncated, 1, 150, "out.txt", ScanSourceAndOldList)),
       150, scan_check::kCreateList, scanLeft(oldList)},
      {"markscan: out.txt on a full disk", Program::Markscan,
       Real(Program::Markscan,
            [](const ScratchFolder& f) {
              f.Write("test.db", kScanSource);
              // On Linux /dev/full can be opened, but a write to it fails for lack of space.
              // Creation therefore succeeds, and the error is expected at kEndOfRun instead of
              // kCreateList.
              std::filesystem::create_symlink("/dev/full", f / "out.txt");
            }),
       101, scan_check::kEndOfRun, {{{"out.txt", "<link>"}, {"test.db", kScanSourceText}}, noPieces}},
      {"markscan: out.txt past the file size limit", Program::Markscan,
       Real(Program::Markscan, [](const ScratchFolder& f) { f.Write("test.db", kScanSource); },
            {.fileSize = 300}),
       101, scan_check::kEndOfRun, scanLeft(kScanList.substr(0, 300))},
      {"markscan: a read of test.db fails", Program::Markscan,
       Injected(Program::Markscan, Failing(Op::Read, 1, 162, "test.db", ScanSourceAndOldList)), 162,
       scan_check::kEndOfRun, scanLeft("")},
      {"markscan: the size query fails", Program::Markscan,
       Injected(Program::Markscan, Failing(Op::QuerySize, 2, 162, "test.db", ScanSourceAndOldList)),
       162, scan_check::kEndOfRun, scanLeft(kScanOffsets)},
      {"markscan: closing test.db fails", Program::Markscan,
       Injected(Program::Markscan, Failing(Op::Close, 1, 162, "test.db", ScanSourceAndOldList)), 162,
       scan_check::kEndOfRun, scanLeft(kScanList)},
      {"markscan: closing out.txt fails", Program::Markscan,
       Injected(Program::Markscan, Failing(Op::Close, 1, 162, "out.txt", ScanSourceAndOldList)), 162,
       scan_check::kEndOfRun, scanLeft(kScanList)},

      // markcut
      {"markcut: no out.txt", Program::Markcut,
       Real(Program::Markcut, [](const ScratchFolder& f) { f.Write("test.db", kSource); }), 2,
       cut_check::kOpenList, {{{"test.db", kSourceText}}, noPieces}},
      {"markcut: out.txt a directory", Program::Markcut,
       Real(Program::Markcut,
            [](const ScratchFolder& f) {
              f.Write("test.db", kSource);
              std::filesystem::create_directory(f / "out.txt");
            }),
       5, cut_check::kOpenList, {{{"out.txt", "<dir>"}, {"test.db", kSourceText}}, noPieces}},
      {"markcut: no test.db", Program::Markcut,
       Real(Program::Markcut, [](const ScratchFolder& f) { f.Write("out.txt", kList); }), 2,
       cut_check::kOpenSource, {{{"out.txt", kList}}, noPieces}},
      {"markcut: no file handle for test.db", Program::Markcut,
       Real(Program::Markcut, SourceAndListIn, {.openFiles = 4}), 4, cut_check::kOpenSource,
       cutInputs},
      {"markcut: the first value is not a number", Program::Markcut,
       Real(Program::Markcut,
            [](const ScratchFolder& f) {
              f.Write("test.db", kSource);
              f.Write("out.txt", "abc\r\n2000\r\n");
            }),
       106, cut_check::kReadFirstValue, cutInputsWith({}, "abc\r\n2000\r\n")},
      {"markcut: reading the first value fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Read, 1, 162, "out.txt", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kReadFirstValue, cutInputs},
      {"markcut: the end test between pieces fails", Program::Markcut,
       Injected(Program::Markcut, Failing(Op::Read, 2, 162, "out.txt",
                                          [&](FakeHostFiles& h) {
                                            SourceAndList(h, spaces125 + "0\r\n2000\r\n");
                                          })),
       162, cut_check::kAtEndOfList, cutInputsWith({}, spaces125 + "0\r\n2000\r\n")},
      {"markcut: an end offset is not a number", Program::Markcut,
       Real(Program::Markcut,
            [](const ScratchFolder& f) {
              // The values 0 and 2000 complete a first piece, which stays on disk. 12abc is then
              // refused as a whole, not taken as 12, and no file is created for the second piece.
              f.Write("test.db", kSource);
              f.Write("out.txt", "0\r\n2000\r\n12abc\r\n5000\r\n");
            }),
       106, cut_check::kReadEndValue, cutInputsWith(firstPiece, "0\r\n2000\r\n12abc\r\n5000\r\n")},
      {"markcut: no file handle for a piece", Program::Markcut,
       Real(Program::Markcut, SourceAndListIn, {.openFiles = 5}), 4, cut_check::kCreatePiece,
       cutInputs},
      {"markcut: every name taken", Program::Markcut,
       Injected(Program::Markcut, Failing(Op::CreateNew, 0, 80, "",
                                          [](FakeHostFiles& h) { SourceAndList(h); })),
       80, cut_check::kCreatePiece, cutInputs},
      {"markcut: test.db cannot be positioned", Program::Markcut,
       [] {
         ScratchFolder folder;
         folder.Write("out.txt", kList);
         // Here test.db is a FIFO, as the expected state shows, and a FIFO can be opened but not
         // positioned. The piece is created before the seek, so one without bytes remains.
         HeldRun run(MarkcutPath(), folder, "test.db");
         ProgramResult result = run.Wait();
         return Observed{result.exitStatus, result.output, StateOf(folder)};
       },
       156, cut_check::kSeekSource, FolderState{{{"out.txt", kList}, {"test.db", "<fifo>"}}, emptyPiece}},
      {"markcut: the end test while extending fails", Program::Markcut,
       Injected(Program::Markcut, Failing(Op::Read, 2, 162, "out.txt",
                                          [&](FakeHostFiles& h) {
                                            // An end of 100 makes the run look for a later offset,
                                            // and that end test needs the failing second read.
                                            // Unlike the end test between pieces, this one comes
                                            // when the piece file already exists, so a piece
                                            // without bytes is left.
                                            SourceAndList(h, "0\r\n" + spaces120 + "100\r\n5000\r\n");
                                          })),
       162, cut_check::kAtEndExtending,
       cutInputsWith(emptyPiece, "0\r\n" + spaces120 + "100\r\n5000\r\n")},
      {"markcut: an offset read while extending is not a number", Program::Markcut,
       Real(Program::Markcut,
            [](const ScratchFolder& f) {
              f.Write("test.db", kSource);
              f.Write("out.txt", "0\r\n100\r\n$x\r\n");
            }),
       106, cut_check::kReadExtending, cutInputsWith(emptyPiece, "0\r\n100\r\n$x\r\n")},
      {"markcut: reading a chunk fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Read, 1, 162, "test.db", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kReadChunk, cutInputsWith(emptyPiece)},
      {"markcut: a piece past the file size limit", Program::Markcut,
       Real(Program::Markcut, SourceAndListIn, {.fileSize = 2500}), 101, cut_check::kWriteChunk,
       cutInputsWith({Digest(kSource, 0, 2000), Digest(kSource, 2000, 4500)})},
      {"markcut: writing a chunk fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Write, 2, 162, "", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kWriteChunk, cutInputsWith({Digest(kSource, 0, 2000), Digest("")})},
      {"markcut: closing a piece fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Close, 1, 162, "", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kClosePiece, cutInputsWith(firstPiece)},
      {"markcut: closing a piece the list left short fails", Program::Markcut,
       Injected(Program::Markcut, Failing(Op::Close, 1, 162, "",
                                          [](FakeHostFiles& h) { SourceAndList(h, "0\r\n100\r\n"); })),
       162, cut_check::kCloseUnfinishedPiece, cutInputsWith(emptyPiece, "0\r\n100\r\n")},
      {"markcut: removing a piece the list left short fails", Program::Markcut,
       Injected(Program::Markcut, Failing(Op::Remove, 1, 162, "",
                                          [](FakeHostFiles& h) { SourceAndList(h, "0\r\n100\r\n"); })),
       162, cut_check::kRemoveUnfinishedPiece, cutInputsWith(emptyPiece, "0\r\n100\r\n")},
      {"markcut: closing a piece that got no byte fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Close, 1, 162, "",
                        [](FakeHostFiles& h) { SourceAndList(h, "6000\r\n8000\r\n"); })),
       162, cut_check::kCloseEmptyPiece, cutInputsWith(emptyPiece, "6000\r\n8000\r\n")},
      {"markcut: removing a piece that got no byte fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Remove, 1, 162, "",
                        [](FakeHostFiles& h) { SourceAndList(h, "6000\r\n8000\r\n"); })),
       162, cut_check::kRemoveEmptyPiece, cutInputsWith(emptyPiece, "6000\r\n8000\r\n")},
      {"markcut: closing out.txt fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Close, 1, 162, "out.txt", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kCloseList, cutInputsWith({Digest(kSource, 0, 2000), Digest(kSource, 2000, 5000)})},
      {"markcut: closing test.db fails", Program::Markcut,
       Injected(Program::Markcut,
                Failing(Op::Close, 1, 162, "test.db", [](FakeHostFiles& h) { SourceAndList(h); })),
       162, cut_check::kCloseSource, cutInputsWith({Digest(kSource, 0, 2000), Digest(kSource, 2000, 5000)})},
  };

  // Keyed by program and location, so rows that reach the same check through different faults
  // count once.
  std::set<std::pair<int, std::uint32_t>> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Observed observed = row.make();
    // EXPECT and not ASSERT, so a failing row does not keep later rows from running or being
    // counted. The output is compared whole: anything printed besides the report fails the row.
    EXPECT_EQ(observed.output, std::string(FatalReport(row.code, row.where).Text()));
    EXPECT_EQ(observed.exitStatus, row.code);
    EXPECT_EQ(observed.state, row.left);
    // Packs segment and offset into one number: 0001:00C4 becomes 0x000100C4. It takes the
    // expected location, which the report comparison above ties to the one the run printed.
    seen.emplace(static_cast<int>(row.program),
                 std::uint32_t(row.where.segment) << 16 | row.where.offset);
  }

  // Every check of each program has been made to fail, and no two checks of
  // the two programs share a location.
  std::vector<ErrorLocation> every(scan_check::kAll.begin(), scan_check::kAll.end());
  every.insert(every.end(), cut_check::kAll.begin(), cut_check::kAll.end());
  EXPECT_TRUE(AllDistinct(every));
  // A check added to either kAll without a row here makes the sizes differ. The count relies on
  // all locations being distinct, which the line above tests.
  EXPECT_EQ(seen.size(), every.size());
}

}  // namespace
