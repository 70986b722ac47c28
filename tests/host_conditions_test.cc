// Conditions that a user's shell, a script or the machine put a run under.
// In each, the programs' own report and exit status decide the outcome,
// never a signal or a default of the host, and the source keeps every byte.
// Every row runs the real program under the real condition.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

// The result of one run, compared part by part with a Row. Ended fills it by position, so a field
// added or moved here must be moved there too. An exitStatus of -1 stands until a run has been
// recorded.
struct Observed {
  int exitStatus = -1;
  int signal = 0;
  std::string output;
  FolderState state;
  // What a reader of the list took before it went away.
  std::string listReaderGot;
};

// These constants are built from top to bottom at start-up, and later ones read earlier ones, so
// their order matters.
const std::vector<std::uint8_t> kSource = Filler(5000, 61);
const std::string kSourceText(kSource.begin(), kSource.end());
const std::string kList = "0\r\n2000\r\n5000\r\n";
// A list left by an earlier run. Rows that still find it afterwards prove that out.txt was neither
// emptied nor rewritten.
const std::string kOldList = "7\r\n";
// Eight bytes with the signature at offset 2, so a scan of them lists 2 and then the length 8. Fed
// twice, they give 2, 10 and 16.
const std::string kScanData = "ab\xff\xd8\xff\xe0yz";

// Plants from offset 10 on, every `apart` bytes, while four more bytes fit. `apart` must not be 0,
// or the loop would not end. With 2000 and 10 the offsets run from 10 to 1990, 199 in all.
std::vector<std::uint8_t> WithSignatures(std::size_t size, std::size_t apart) {
  std::vector<std::uint8_t> source = Filler(size, 62);
  for (std::size_t at = 10; at + 4 <= source.size(); at += apart) Plant(source, at);
  return source;
}
const std::vector<std::uint8_t> kScanSource = WithSignatures(100000, 1111);
const std::string kScanSourceText(kScanSource.begin(), kScanSource.end());
const std::string kScanList = ExpectedList(kScanSource);

// The folder is read here, after the program has ended, so the state is the final one. Callers
// keep the ScratchFolder alive until this returns.
Observed Ended(const ProgramResult& result, const ScratchFolder& folder) {
  return Observed{result.exitStatus, result.signal, result.output, StateOf(folder), {}};
}

using Setup = std::function<void(const ScratchFolder&)>;

Observed Started(const std::string& program, const Setup& setup,
                 ProcessConditions conditions = {}) {
  ScratchFolder folder;
  setup(folder);
  return Ended(RunProgram(program, folder.Path(), conditions), folder);
}

using Reached = std::function<bool(const ScratchFolder&)>;

// A run held open by its FIFO input ("test.db" for markscan, "out.txt" for
// markcut): fed `before`, signalled once it has `reached` a moment, fed
// `after`.
Observed Held(const std::string& program, const Setup& setup, const std::string& before,
              const Reached& reached, int signalNumber, const std::string& after,
              ProcessConditions conditions = {}) {
  ScratchFolder folder;
  setup(folder);
  HeldRun run(program, folder, program == MarkscanPath() ? "test.db" : "out.txt", conditions);
  run.Feed(before);
  // A signal sent before this moment could meet a program still starting up, and the row would
  // then test something else. A timeout is recorded as a failure, but the run is still signalled,
  // fed and waited for.
  EXPECT_TRUE(WaitUntil([&] { return reached(folder); }));
  run.Signal(signalNumber);
  run.Feed(after);
  return Ended(run.Wait(), folder);
}

// Reads `count` bytes of a FIFO, waiting a few seconds at most.
std::string ReadFromFifo(int fifo, std::size_t count) {
  std::string got;
  // A timeout, end of file or read error ends the loop early with what has come so far, and the
  // short text then fails the row's comparison. The time limit holds for each wait, not for the
  // whole read.
  while (got.size() < count) {
    struct pollfd ready {
      fifo, POLLIN, 0
    };
    if (::poll(&ready, 1, 10'000) != 1) break;
    char chunk[128];
    // Asks for no more than is still missing, so bytes beyond `count` stay in the pipe.
    const ssize_t read = ::read(fifo, chunk, std::min(sizeof chunk, count - got.size()));
    if (read <= 0) break;
    got.append(chunk, static_cast<std::size_t>(read));
  }
  return got;
}

// "out.txt" is a FIFO whose reader takes the first write-out of the list and
// goes away. The list is far longer than a pipe holds, so later write-outs
// meet a pipe without a reader.
Observed ListReaderLeaves(const std::vector<std::uint8_t>& source) {
  ScratchFolder folder;
  folder.Write("test.db", source);
  if (::mkfifo((folder / "out.txt").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  // Opened first, so that markscan's open finds a reader.
  const int reader = ::open((folder / "out.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // O_NONBLOCK let the open above return although no writer existed yet; a blocking open would
  // have waited for one before the program could start.
  RunningProgram program(MarkscanPath(), folder.Path());
  std::string got = ReadFromFifo(reader, 128);
  ::close(reader);
  // The reader must be closed before this wait: with it open but no longer reading, the pipe would
  // fill and the program would block on its write.
  Observed observed = Ended(program.Wait(), folder);
  observed.listReaderGot = got;
  return observed;
}

// markscan on a FIFO source whose writer stays: it must end by itself once
// a failure is pending, since no further line can reach the list.
Observed PendingFailureOnAPipe() {
  ScratchFolder folder;
  // Each write to /dev/full fails for want of space, while opening it succeeds, so the failure
  // comes only once list text is written out.
  std::filesystem::create_symlink("/dev/full", folder / "out.txt");
  HeldRun run(MarkscanPath(), folder, "test.db");
  const std::vector<std::uint8_t> signatures = WithSignatures(2000, 10);
  run.Feed(std::string(signatures.begin(), signatures.end()));
  EXPECT_TRUE(WaitUntil([&] { return !run.StillRunning(); })) << "markscan read on";
  return Ended(run.Wait(), folder);
}

void ScanSourceAndOldList(const ScratchFolder& folder) {
  folder.Write("test.db", kScanSource);
  folder.Write("out.txt", kOldList);
}

// The list cuts the source into 0 to 2000 and 2000 to 5000. Under a file limit of 2500 bytes the
// first piece fits and the second stops at source offset 4500.
void SourceAndList(const ScratchFolder& folder) {
  folder.Write("test.db", kSource);
  folder.Write("out.txt", kList);
}

// One condition and all it must leave behind. Rows without a list reader omit the last field and
// so expect it empty.
struct Row {
  const char* what;
  std::function<Observed()> run;
  int exitStatus;
  std::string output;
  FolderState left;
  std::string listReaderGot = {};
};

TEST(HostConditions, TheProgramsDecideTheOutcome) {
  // A signature every 8 bytes gives some 131,000 lines, close to a megabyte of list.
  const std::vector<std::uint8_t> denseSource = WithSignatures(1 << 20, 8);
  const std::string denseText(denseSource.begin(), denseSource.end());
  const std::vector<std::string> noPieces;
  const auto scanLeft = [&](std::map<std::string, std::string> files) {
    return FolderState{std::move(files), noPieces};
  };
  // Pieces are sorted so that their order in the expectation does not matter. `list` is replaced
  // by "<fifo>" where the list was fed through one.
  const auto cutLeft = [&](std::vector<std::string> pieces, std::string list = kList) {
    return FolderState{{{"out.txt", list}, {"test.db", kSourceText}}, Sorted(std::move(pieces))};
  };

  const Row rows[] = {
      {"markscan: standard output a closed pipe, a report due",
       [] {
         // There is no test.db, so the run fails with 2 and has a report to write. Writing to the
         // closed pipe must not replace that status with a death by SIGPIPE.
         return Started(MarkscanPath(),
                        [](const ScratchFolder& f) { f.Write("out.txt", kOldList); },
                        {.outputClosed = true});
       },
       2, "", scanLeft({{"out.txt", kOldList}})},
      {"markcut: standard output a closed pipe, a report due",
       [] {
         return Started(MarkcutPath(), [](const ScratchFolder& f) { f.Write("test.db", kSource); },
                        {.outputClosed = true});
       },
       2, "", scanLeft({{"test.db", kSourceText}})},
      {"markscan: Ctrl-Break, standard output a closed pipe",
       [] {
         return Held(MarkscanPath(), [](const ScratchFolder&) {}, kScanData, ListCreated, SIGQUIT,
                     "", {.outputClosed = true});
       },
       255, "", scanLeft({{"out.txt", "2\r\n8\r\n"}, {"test.db", "<fifo>"}})},
      {"markscan: out.txt a FIFO whose reader leaves",
       [&] { return ListReaderLeaves(denseSource); }, 5, ReportLine(5, 0x0001, 0x00C4),
       scanLeft({{"out.txt", "<fifo>"}, {"test.db", denseText}}),
       ExpectedList(denseSource).substr(0, 128)},
      {"markscan: out.txt past ulimit -f",
       [] {
         // The limit falls inside a line, so the list is expected to stop mid-number at exactly
         // 300 bytes. The default action of SIGXFSZ would kill the run instead of letting it end
         // with 101.
         return Started(MarkscanPath(),
                        [](const ScratchFolder& f) { f.Write("test.db", kScanSource); },
                        {.fileSize = 300});
       },
       101, ReportLine(101, 0x0001, 0x00C4),
       scanLeft({{"out.txt", kScanList.substr(0, 300)}, {"test.db", kScanSourceText}})},
      {"markcut: a piece past ulimit -f",
       [] { return Started(MarkcutPath(), SourceAndList, {.fileSize = 2500}); }, 101,
       ReportLine(101, 0x0002, 0x00EC),
       cutLeft({Digest(kSource, 0, 2000), Digest(kSource, 2000, 4500)})},
      {"markscan: out.txt read-only (chmod 444), run by root",
       [] {
         // Root may write to a file whatever its mode, so the system's own permission check does
         // not produce the expected refusal.
         return Started(MarkscanPath(), [](const ScratchFolder& f) {
           ScanSourceAndOldList(f);
           ::chmod((f / "out.txt").c_str(), 0444);
         });
       },
       5, ReportLine(5, 0x0001, 0x0039),
       scanLeft({{"out.txt", kOldList}, {"test.db", kScanSourceText}})},
      {"markscan: out.txt a symbolic link to test.db",
       [] {
         // Opening out.txt for writing would follow the link and empty the source.
         return Started(MarkscanPath(), [](const ScratchFolder& f) {
           f.Write("test.db", kScanSource);
           std::filesystem::create_symlink("test.db", f / "out.txt");
         });
       },
       5, ReportLine(5, 0x0001, 0x0039),
       scanLeft({{"out.txt", "<link>"}, {"test.db", kScanSourceText}})},
      {"markscan: out.txt a hard link to test.db",
       [] {
         // Both names are the same file and neither is marked as a link, so the expected state
         // shows the source's bytes under each.
         return Started(MarkscanPath(), [](const ScratchFolder& f) {
           f.Write("test.db", kScanSource);
           std::filesystem::create_hard_link(f / "test.db", f / "out.txt");
         });
       },
       5, ReportLine(5, 0x0001, 0x0039),
       scanLeft({{"out.txt", kScanSourceText}, {"test.db", kScanSourceText}})},
      {"markscan: test.db a link to /dev/zero",
       [] {
         // This source has no end. The empty out.txt comes from the run itself, as the setup
         // creates none.
         return Started(MarkscanPath(), [](const ScratchFolder& f) {
           std::filesystem::create_symlink("/dev/zero", f / "test.db");
         });
       },
       106, ReportLine(106, 0x0001, 0x00C4), scanLeft({{"out.txt", ""}, {"test.db", "<link>"}})},
      {"markscan: a failure pending on a pipe that stays open", PendingFailureOnAPipe, 101,
       ReportLine(101, 0x0001, 0x00C4), scanLeft({{"out.txt", "<link>"}, {"test.db", "<fifo>"}})},
      {"markscan: started with SIGINT ignored, then Ctrl-C",
       [] {
         // The second feed comes after the signal, so offsets 10 and 16 in the list prove that the
         // run read on.
         return Held(MarkscanPath(), [](const ScratchFolder&) {}, kScanData, ListCreated, SIGINT,
                     kScanData, {.keyboardIgnored = true});
       },
       0, "", scanLeft({{"out.txt", "2\r\n10\r\n16\r\n"}, {"test.db", "<fifo>"}})},
      {"markcut: started with SIGQUIT ignored, then Ctrl-Break",
       [] {
         // The signal waits for the first piece of 2000 bytes; the last offset is sent after it,
         // so the second piece shows that cutting went on.
         return Held(
             MarkcutPath(), [](const ScratchFolder& f) { f.Write("test.db", kSource); },
             "0\r\n2000\r\n", [](const ScratchFolder& f) { return HasPieceOf(f, 2000); }, SIGQUIT,
             "5000\r\n", {.keyboardIgnored = true});
       },
       0, "", cutLeft({Digest(kSource, 0, 2000), Digest(kSource, 2000, 5000)}, "<fifo>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Observed observed = row.run();
    // Checks that do not stop the test, so one bad row still shows all its differences and the
    // later rows still run.
    EXPECT_EQ(observed.signal, 0);
    EXPECT_EQ(observed.exitStatus, row.exitStatus);
    EXPECT_EQ(observed.output, row.output);
    EXPECT_EQ(observed.state, row.left);
    EXPECT_EQ(observed.listReaderGot, row.listReaderGot);
  }
}

}  // namespace
