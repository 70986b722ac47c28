// Ctrl-C (SIGINT) and Ctrl-Break (SIGQUIT) at several moments of a run of
// each program, held open by a FIFO that the test writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>

#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

// Runs markscan and markcut against a FIFO, sends a signal at a chosen moment, and compares the
// exit status, the output and the folder left behind with a table of expectations. A row holds
// what to prepare, what to feed before the signal, how to tell that the moment has come, and what
// to feed afterwards. markscan reads its source test.db from the FIFO, while markcut reads its
// offsets out.txt from it and cuts an ordinary test.db. In the expected results SIGINT drops what
// is still pending, whereas after SIGQUIT input fed later still counts.
const std::string kScanData = "ab\xff\xd8\xff\xe0yz";
const std::vector<std::uint8_t> kSource = Filler(5000, 51);
// Built from kSource, so it must stay below it: constants of one source file are initialized in
// the order they are written.
const std::string kSourceText(kSource.begin(), kSource.end());

struct Moment {
  const char* what;
  bool markcut;  // else markscan
  std::function<void(const ScratchFolder&)> prepare;
  std::string before;  // fed before the signal
  // The run has reached the moment; nothing to wait for when empty.
  std::function<bool(const ScratchFolder&)> reached;
  // Sent once `before` is fed and `reached` holds, so the two together fix the moment.
  int signal;
  std::string after;  // fed after the signal, before the input ends
  int exitStatus;
  // With SIGQUIT the rows expect "^C" and a line end, with SIGINT nothing.
  std::string output;
  FolderState left;
};

TEST(Keyboard, InterruptionsAtSeveralMoments) {
  const auto nothing = [](const ScratchFolder&) {};
  const auto source = [](const ScratchFolder& folder) { folder.Write("test.db", kSource); };
  const auto fullDisk = [](const ScratchFolder& folder) {
    // Writes to /dev/full fail for lack of space, so the run has a write error to report when the
    // signal ends it; the row expects no text but "^C".
    std::filesystem::create_symlink("/dev/full", folder / "out.txt");
  };
  // Pieces are sorted because their order in the folder says nothing. out.txt shows as a FIFO here
  // since the test feeds markcut its offsets through it.
  const auto cutFolder = [](std::vector<std::string> pieces) {
    return FolderState{{{"out.txt", "<fifo>"}, {"test.db", kSourceText}},
                       Sorted(std::move(pieces))};
  };
  const Moment moments[] = {
      {"markscan: Ctrl-C before the first byte",
       false,
       nothing,
       "",
       ListCreated,
       SIGINT,
       "",
       255,
       "",
       {{{"out.txt", ""}, {"test.db", "<fifo>"}}, {}}},
      {"markscan: Ctrl-C after a signature, the list still in memory",
       false,
       nothing,
       kScanData,
       ListCreated,
       SIGINT,
       "",
       255,
       "",
       {{{"out.txt", ""}, {"test.db", "<fifo>"}}, {}}},
      {"markscan: Ctrl-Break before the first byte",
       false,
       nothing,
       "",
       ListCreated,
       SIGQUIT,
       kScanData,
       255,
       "^C\r\n",
       {{{"out.txt", "2\r\n8\r\n"}, {"test.db", "<fifo>"}}, {}}},
      {"markscan: Ctrl-Break in the middle",
       false,
       nothing,
       kScanData,
       ListCreated,
       SIGQUIT,
       kScanData,
       255,
       "^C\r\n",
       {{{"out.txt", "2\r\n10\r\n16\r\n"}, {"test.db", "<fifo>"}}, {}}},
      {"markscan: Ctrl-Break with a report due",
       false,
       fullDisk,
       kScanData,
       {},
       SIGQUIT,
       "",
       255,
       "^C\r\n",
       {{{"out.txt", "<link>"}, {"test.db", "<fifo>"}}, {}}},
      {"markcut: Ctrl-C before the first value",
       true,
       source,
       "",
       {},
       SIGINT,
       "",
       255,
       "",
       cutFolder({})},
      {"markcut: Ctrl-C between pieces", true, source, "0\r\n2000\r\n",
       [](const ScratchFolder& f) { return HasPieceOf(f, 2000); }, SIGINT, "", 255, "",
       cutFolder({Digest(kSource, 0, 2000)})},
      {"markcut: Ctrl-C while a piece is extended", true, source, "0\r\n100\r\n",
       [](const ScratchFolder& f) { return HasPieceOf(f, 0); }, SIGINT, "", 255, "",
       cutFolder({Digest("")})},
      {"markcut: Ctrl-Break before the first value",
       true,
       source,
       "",
       {},
       SIGQUIT,
       "0\r\n2000\r\n5000\r\n",
       255,
       "^C\r\n",
       cutFolder({Digest(kSource, 0, 2000), Digest(kSource, 2000, 5000)})},
      {"markcut: Ctrl-Break while a piece is extended", true, source, "0\r\n100\r\n",
       [](const ScratchFolder& f) { return HasPieceOf(f, 0); }, SIGQUIT, "3000\r\n", 255, "^C\r\n",
       cutFolder({Digest(kSource, 0, 3000)})},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    ScratchFolder folder;
    moment.prepare(folder);
    // The name given here is the file that becomes the FIFO: the input whose end the test
    // controls.
    HeldRun run(moment.markcut ? MarkcutPath() : MarkscanPath(), folder,
                moment.markcut ? "out.txt" : "test.db");
    if (!moment.before.empty()) run.Feed(moment.before);
    if (moment.reached) {
      // Without this wait the signal could arrive before the list or the piece exists, and the row
      // would test an earlier moment than it names.
      ASSERT_TRUE(WaitUntil([&] { return moment.reached(folder); }));
    }
    run.Signal(moment.signal);
    // Shows that SIGQUIT leaves reading going: with 0 and 100 fed before and 3000 after, one piece
    // from 0 to 3000 is expected.
    if (!moment.after.empty()) run.Feed(moment.after);
    ProgramResult result = run.Wait();
    EXPECT_EQ(result.exitStatus, moment.exitStatus);
    EXPECT_EQ(result.output, moment.output);
    EXPECT_EQ(StateOf(folder), moment.left);
  }
}

}  // namespace
