/*
 * Runs the carver against a host held in memory and checks the pieces, the messages and what is
 * left in the output folder. Most tests build a source from filler with signatures planted at
 * chosen offsets, store it in a FakeHostFiles, pass that to CarveInDouble and read status, errors
 * and pieces from the outcome. The expected pieces come from ModelPieces, and in two tests also
 * from running markscan and markcut on the same bytes. Faults are set on the host or the console
 * before the run: a small disk, unreadable ranges, device numbers, a stop signal. The host is
 * looked at again afterwards for the report, leftover files and counts of reads.
 */
#include "card/card_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card/piece_rule.h"
#include "card/source_reader.h"
#include "common/in_out_res.h"
#include "cut/cut_run.h"
#include "scan/scan_run.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/source_cases.h"
#include "tests/test_bytes.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMinimum = PieceRule::kMinimumPieceLength;

// Used by the tests that check names, piece counts or progress lines, none of which looks at a
// digest.
CardOptions NoDigests() {
  CardOptions options = JfifOptions();
  options.makeDigests = false;
  return options;
}

// What markscan then markcut give for the source, in the order markcut
// cuts them, with the offsets of markscan's list.
std::vector<CarvedPiece> ScanThenCut(const std::vector<std::uint8_t>& source) {
  // Both runs share this host, because the cut works from what the scan left in it. The order
  // therefore matters: scan first, then cut.
  FakeHostFiles host;
  host.files["test.db"].bytes = source;
  InOutRes scanIo;
  EXPECT_FALSE(RunScan(host, scanIo).Failed());
  InOutRes cutIo;
  EXPECT_FALSE(RunCut(host, cutIo, TimeOfDay{}).Failed());
  std::vector<CarvedPiece> pieces;
  // A drawn name already in use shows as a second CreateNew of it.
  std::set<std::string> created;
  // The call log gives the order of creation, which the map of files does not promise. "CreateNew
  // " is 10 characters long, so the rest of the entry is the file's name.
  for (const std::string& call : host.calls) {
    if (!call.starts_with("CreateNew ")) continue;
    const std::string name = call.substr(10);
    auto file = host.files.find(name);
    // Skips names that no longer exist at the end and names already taken up, so each surviving
    // file gives one piece.
    if (file == host.files.end() || !created.insert(name).second) continue;
    CarvedPiece piece;
    // Only the bytes are filled in. Name and offset stay at their defaults, so callers compare
    // bytes and not whole pieces.
    piece.bytes = file->second.bytes;
    pieces.push_back(piece);
  }
  return pieces;
}

TEST(CardPieces, AreThoseOfMarkscanThenMarkcutAndOfTheModel) {
  std::uint32_t seed = 1;
  for (const SourceCase& source : SourceCases()) {
    SCOPED_TRACE(source.name);
    // The seed moves on with each case, so every source gets a seed of its own and still the same
    // one in each test run.
    const std::vector<std::uint8_t> bytes = MakeSource(source, ++seed);
    const std::vector<CarvedPiece> model = ModelPieces(bytes);

    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    const CardOutcome carved = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    EXPECT_EQ(carved.pieces, model);

    const std::vector<CarvedPiece> cut = ScanThenCut(bytes);
    // The sizes are asserted before the loop, which indexes both lists by the same number.
    ASSERT_EQ(cut.size(), carved.pieces.size());
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].bytes, carved.pieces[i].bytes);
  }
}

TEST(CardPieces, RandomSourcesAgreeWithMarkscanThenMarkcut) {
  // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failing
  // round can be run again from the round number in the trace.
  std::mt19937 random(20261224);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = 1 + random() % (3 * SourceReader::kBlockSize);
    std::vector<std::uint8_t> bytes = Filler(size, random());
    const int signatures = static_cast<int>(random() % 40);
    for (int n = 0; n < signatures && size >= 4; ++n) {
      // The offsets run from 0 to size - 4, so four bytes are left from each of them to the end.
      // With a size below 4 the range would be empty or wrap around, which is why the loop
      // condition asks for at least 4.
      std::size_t at = random() % (size - 3);
      // Near a block edge half the time.
      if (n % 2 == 0) {
        const std::size_t edge = (random() % 3 + 1) * SourceReader::kBlockSize;
        // Gives an offset from 4 before the edge to 3 after it: signatures that end at the edge,
        // straddle it, or start at or just behind it. The edge may lie past the end of a short
        // source; with one and a half blocks and the edge at two, the minimum moves the signature
        // to size - 4, the very end.
        at = std::min(size - 4, edge > 8 ? edge - 4 + random() % 8 : at);
      }
      Plant(bytes, at);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    host.readPattern = {SourceReader::kBlockSize, 4097, 1, SourceReader::kBlockSize / 2};
    const CardOutcome carved = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    EXPECT_EQ(carved.pieces, ModelPieces(bytes));
    const std::vector<CarvedPiece> cut = ScanThenCut(bytes);
    ASSERT_EQ(cut.size(), carved.pieces.size());
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].bytes, carved.pieces[i].bytes);
  }
}

// Sources of gigabytes, held as zeros around a few stored KiB: the offsets
// above 2^31 and 2^32 that markscan's list cannot hold.
TEST(CardPieces, OffsetsPast2GiBAnd4GiBAreTrue) {
  struct LargeCase {
    const char* name;
    std::uint64_t base;
  };
  // The first two bases lie 6000 below a power of two, so index 6000 of the stored bytes falls on
  // the power itself and a signature at 5998 starts two bytes before it. The third base adds 17,
  // so there no stored index equals its source offset modulo a round block.
  for (const LargeCase& large : {LargeCase{"across 2^31", (std::uint64_t{1} << 31) - 6000},
                                 LargeCase{"across 2^32", (std::uint64_t{1} << 32) - 6000},
                                 LargeCase{"above 2^32", (std::uint64_t{5} << 32) + 17}}) {
    SCOPED_TRACE(large.name);
    std::vector<std::uint8_t> stored = Filler(20000, 7);
    // One signature straddles the power of two itself.
    for (std::size_t at : {100, 5998, 6000 - 2, 8000, 8500, 12000, 19000}) Plant(stored, at);
    FakeHostFiles host;
    FakeHostFiles::File& source = host.files["disk.img"];
    source.zeroPrefix = large.base;
    source.bytes = stored;
    source.zeroSuffix = 3000;
    const std::uint64_t size = source.Size();
    const CardOutcome carved = CarveInDouble(host, "disk.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    // The 3000 zeros behind the stored bytes are not in this vector. The model learns of them
    // through the total size, as it learns of the zeros in front through the base.
    std::vector<std::uint8_t> withSuffix = stored;
    EXPECT_EQ(carved.pieces, ModelPieces(withSuffix, large.base, size));
    // Read once: no more than the source and one block.
    EXPECT_LE(host.bytesRead, size + SourceReader::kBlockSize);
  }
}

TEST(CardPieces, EveryPieceNameIsInItsFolderOfAtMost500) {
  // A signature every 1024 bytes, the last at 1099 * 1024, makes 1100 pieces. The 10 bytes left at
  // the end are too few for another round of the loop.
  std::vector<std::uint8_t> bytes = Filler(1100 * 1024 + 10, 3);
  for (std::size_t at = 0; at + 1024 <= bytes.size(); at += 1024) Plant(bytes, at);
  FakeHostFiles host;
  host.files["card.img"].bytes = bytes;
  const CardOutcome carved = CarveInDouble(host, "card.img", "out", NoDigests());
  ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
  ASSERT_EQ(carved.pieces.size(), 1100u);
  for (std::size_t i = 0; i < carved.pieces.size(); ++i) {
    // Folders fill in order with 500 pieces each: piece 499 is the last in 0001, piece 500 the
    // first in 0002, and 0003 gets the remaining 100.
    const std::string folder = i < 500 ? "0001/" : i < 1000 ? "0002/" : "0003/";
    EXPECT_TRUE(carved.pieces[i].name.starts_with(folder)) << carved.pieces[i].name;
  }
  EXPECT_EQ(carved.pieces, ModelPieces(bytes));
  // The piece being written has this working name, and none may be left once the run is over.
  EXPECT_FALSE(host.files.contains("out/piece-in-progress.part"));
}

}  // namespace

namespace {

// A piece runs from its signature to the next one or to the end of the source, so this gives
// exactly three pieces of 4000 bytes with nothing before the first. The seed is fixed, so a second
// call builds the same bytes again; the tests on disk space rely on both.
std::vector<std::uint8_t> ThreePieces() {
  std::vector<std::uint8_t> bytes = Filler(3 * 4000, 11);
  for (std::size_t at : {0, 4000, 8000}) Plant(bytes, at);
  return bytes;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CardRefusal, TouchesNothing) {
  // A case's arrange step runs after card.img is in place, so it can change that file as well as
  // add others. The message is the expected beginning of the error text, not all of it.
  struct Case {
    const char* name;
    std::function<void(FakeHostFiles&)> arrange;
    const char* source;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing source", [](FakeHostFiles&) {}, "missing.img",
       "markcard: cannot open 'missing.img': No such file or directory (check the name"},
      {"source a folder", [](FakeHostFiles& host) { host.directories.push_back("folder"); },
       "folder", "markcard: 'folder' is a folder, not an image file or device"},
      {"DIR a file", [](FakeHostFiles& host) { host.files["out"].bytes = Bytes("x"); }, "card.img",
       "markcard: 'out' is a file, not a folder"},
      {"DIR not empty",
       [](FakeHostFiles& host) {
         host.directories.push_back("out");
         host.files["out/photo.jpg"].bytes = Bytes("x");
       },
       "card.img", "markcard: 'out' is not empty (name a new or empty folder, or go on"},
      {"DIR on the source disk",
       [](FakeHostFiles& host) {
         host.files["card.img"].device = DeviceIdentity{true, 0x800, 0x800};
         // The output folder does not exist yet, so the device of the folder that would hold it
         // decides. Its own number differs from the source's, 0x801 against 0x800, but both lie on
         // disk 0x800.
         host.folderDevices["."] = DeviceIdentity{false, 0x801, 0x800};
       },
       "card.img", "markcard: 'out' lies on 'card.img', the device being carved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFiles host;
    host.files["card.img"].bytes = ThreePieces();
    c.arrange(host);
    // Copies taken after the case is arranged, so the comparison below shows only what the run
    // itself did. A refusal must come before the first folder or file is made.
    const auto filesBefore = host.files;
    const auto foldersBefore = host.directories;
    const CardOutcome outcome = CarveInDouble(host, c.source, "out");
    EXPECT_EQ(outcome.status, card_status::kFailed);
    EXPECT_TRUE(outcome.errors.starts_with(c.message)) << outcome.errors;
    EXPECT_EQ(host.files, filesBefore);
    EXPECT_EQ(host.directories, foldersBefore);
  }
}

// Which folders lie on the device being carved, by device numbers.
TEST(CardRefusal, FolderOnTheSourceDevice) {
  struct Case {
    DeviceIdentity source;
    DeviceIdentity folder;
    bool refused;
  };
  const DeviceIdentity disk{true, 0x800, 0x800};
  const DeviceIdentity partition{true, 0x801, 0x800};
  // A folder is refused when it has the source's own device number, or when the source is a whole
  // disk and the folder lies on that disk. A partition source 0x801 and a folder on 0x802 share
  // disk 0x800, yet neither holds the other, so the run goes on. In the last case the numbers are
  // equal but the first value is false: the source is no device itself, only a file stored on one.
  for (const Case& c : {
           Case{disk, DeviceIdentity{false, 0x800, 0x800}, true},  // on the disk itself
           Case{disk, DeviceIdentity{false, 0x802, 0x800}, true},  // on one of its partitions
           Case{partition, DeviceIdentity{false, 0x801, 0x800}, true},
           Case{partition, DeviceIdentity{false, 0x802, 0x800}, false},  // a sibling partition
           Case{disk, DeviceIdentity{false, 0x810, 0x810}, false},       // another disk
           Case{DeviceIdentity{false, 0x800, 0x800}, DeviceIdentity{false, 0x800, 0x800}, false},
       }) {
    FakeHostFiles host;
    host.files["card.img"].bytes = ThreePieces();
    host.files["card.img"].device = c.source;
    host.folderDevices["."] = c.folder;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
    EXPECT_EQ(outcome.status, c.refused ? card_status::kFailed : card_status::kDone)
        << c.source.device << " " << c.folder.device << ": " << outcome.errors;
  }
}

TEST(CardFailure, AFullDiskKeepsEveryReportedPieceWhole) {
  // The pieces take 12000 bytes, so the first three sizes run out among them. 14000 and 20000 have
  // room for all three and still fail, because the run writes more than the pieces to the same
  // disk.
  for (std::uint64_t space : {100, 3000, 9000, 14000, 20000}) {
    SCOPED_TRACE("disk space " + std::to_string(space));
    FakeHostFiles host;
    host.files["card.img"].bytes = ThreePieces();
    host.diskSpace = space;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
    EXPECT_EQ(outcome.status, card_status::kFailed);
    EXPECT_TRUE(Holds(outcome.errors,
                      ": No space left on device (free some space, then go on "
                      "with --resume)\n"))
        << outcome.errors;
    EXPECT_FALSE(host.files.contains("out/piece-in-progress.part"));
    const std::vector<std::uint8_t> source = ThreePieces();
    // What is reported must be whole: 4000 bytes equal to the source at the piece's offset. With
    // the smallest disk the list may be empty, and then the checks above carry the test.
    for (const CarvedPiece& piece : outcome.pieces) {
      EXPECT_EQ(piece.bytes, std::vector<std::uint8_t>(source.begin() + piece.offset,
                                                       source.begin() + piece.offset + 4000));
    }
  }
}

TEST(CardStop, LeavesEveryFinishedPieceReportedAndNoUnfinishedOne) {
  std::vector<std::uint8_t> bytes = Filler(5 * kMiB, 5);
  for (std::size_t at = 100; at + 2000 < bytes.size(); at += 300000) Plant(bytes, at);
  // SIGINT and SIGTERM. The status follows the shell's convention of 128 plus the signal number,
  // so 130 and 143.
  for (int signal : {2, 15}) {
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    FakeCardConsole console;
    console.stopAtLook = 3;
    console.stopSignal = signal;
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", JfifOptions(), &console);
    EXPECT_EQ(outcome.status, 128 + signal);
    // Stopped once the third block is read, before it is carved: the
    // pieces that ended in the first two are whole.
    const std::vector<CarvedPiece> model = ModelPieces(bytes);
    // The last kCarried bytes of a block are held over to be looked at together with the next one,
    // so after two blocks only what ends before that tail is settled. A piece ending inside the
    // tail is not yet finished and must not be reported.
    const std::uint64_t settled = 2 * SourceReader::kBlockSize - SourceReader::kCarried;
    const auto finished = static_cast<std::size_t>(std::count_if(
        model.begin(), model.end(),
        [&](const CarvedPiece& piece) { return piece.offset + piece.bytes.size() <= settled; }));
    // Without this, a stop that finished no piece would let the comparisons below pass on empty
    // lists.
    ASSERT_GT(finished, 0u);
    EXPECT_TRUE(Holds(outcome.errors, "markcard: stopped; 'out/report.xml' names the " +
                                          std::to_string(finished) + " pieces"))
        << outcome.errors;
    EXPECT_FALSE(host.files.contains("out/piece-in-progress.part"));
    // The report of a stopped run is still closed properly, with the end of the run noted just
    // before the final tag.
    EXPECT_TRUE(Holds(host.Text("out/report.xml"),
                      "<markcard:run_end>stopped</markcard:run_end>\n</dfxml>\n"));
    ASSERT_EQ(outcome.pieces.size(), finished);
    std::vector<std::uint64_t> offsets;
    // The pieces must be the first ones of the model in the same order, so a gap in the middle
    // fails here even if the count is right.
    for (std::size_t i = 0; i < outcome.pieces.size(); ++i) {
      EXPECT_EQ(outcome.pieces[i], model[i]);
      offsets.push_back(model[i].offset);
    }
    // The contact sheet shows them.
    EXPECT_EQ(OffsetsOnTheSheet(host, "out"), offsets);
  }
}

// A failing disk: a read that fails is narrowed to 4 KiB units, each tried
// once; what stays unreadable reads as zeros, in runs of their own.
TEST(CardUnreadable, BytesCountAsZerosAndEveryOffsetStaysTrue) {
  std::vector<std::uint8_t> bytes = Filler(3 * kMiB, 9);
  for (std::size_t at : {1000, 200000, 1500000, 1600000, 2900000}) Plant(bytes, at);
  FakeHostFiles host;
  FakeHostFiles::File& source = host.files["card.img"];
  source.bytes = bytes;
  // One bad stretch inside a piece, one across a block edge, one over a
  // signature, which is then lost.
  source.unreadable = {{300000, 300100}, {kMiB - 10, kMiB + 5000}, {1599000, 1601000}};
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
  // The run goes through to its end and makes its pieces, but the status tells it apart from one
  // that read everything.
  ASSERT_EQ(outcome.status, card_status::kUnreadable) << outcome.errors;

  // What the source reads as: every byte of a unit that failed is zero.
  std::vector<std::uint8_t> asRead = bytes;
  const auto zero = [&](std::size_t from, std::size_t to) {
    std::fill(asRead.begin() + from, asRead.begin() + to, 0);
  };
  // Zeros start at the first bad byte and not at the start of its unit, since the bytes before it
  // were read. Byte 300000 lies in unit 73, which ends at 4096 * 74 = 303104, so 3104 bytes count
  // as zero though only 100 are bad.
  zero(300000, 4096 * 74);  // to the end of its unit
  // The stretch covers the last 10 bytes before the edge and 5000 after it. 5000 reaches into a
  // second unit, so zeros go on to 8192 past the edge, 8202 bytes in all.
  zero(kMiB - 10, kMiB + 8192);
  // Covers the signature at 1600000, so the piece that starts at 1500000 runs on to the next
  // signature at 2900000 and four pieces are left instead of five.
  zero(1599000, 4096 * 391);
  EXPECT_EQ(outcome.pieces, ModelPieces(asRead));
  const std::string report = host.Text("out/report.xml");
  EXPECT_TRUE(Holds(report, "<markcard:unreadable offset=\"300000\" length=\"3104\"/>")) << report;
  EXPECT_TRUE(Holds(report, "<markcard:unreadable offset=\"1048566\" length=\"8202\"/>"));
  EXPECT_TRUE(Holds(report, "<markcard:unreadable offset=\"1599000\" length=\"2536\"/>"));
  // The piece starts at 200000, so the bad run at 300000 in the source is at 100000 within the
  // piece.
  EXPECT_TRUE(Holds(
      report, "<byte_run file_offset=\"100000\" img_offset=\"300000\" len=\"3104\" fill=\"0\"/>"));
  // 3104 + 8202 + 2536 = 13842 bytes, shown in units of 1000.
  EXPECT_TRUE(Holds(outcome.errors, "13.8 kB could not be read and count as zeros"))
      << outcome.errors;
  // Each unit was tried once, and narrowing ends at the first good unit
  // after a bad one: a few reads more than the blocks, not a unit each
  // (beside the 8 blocks the source's identity samples, and the few of the
  // look for a file system).
  EXPECT_LT(host.unreadableReads, 10);
  const auto reads = std::count(host.calls.begin(), host.calls.end(), "Read card.img");
  EXPECT_LT(reads, static_cast<std::ptrdiff_t>(bytes.size() / SourceReader::kBlockSize + 40));
  EXPECT_LE(host.bytesReadFrom["card.img"], bytes.size() + 2 * kMiB);
}

TEST(CardProgress, OnATerminalOnlyAndNeverBackwards) {
  std::vector<std::uint8_t> bytes = Filler(40 * kMiB, 2);
  // Signatures at 0, 700000 and so on up to 41300000 make the 60 pieces that the summary names.
  // The 40 MiB are 41943040 bytes, hence the 41.9 MB in each progress line.
  for (std::size_t at = 0; at < bytes.size(); at += 700000) Plant(bytes, at);
  for (bool terminal : {true, false}) {
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    FakeCardConsole console;
    console.terminal = terminal;
    console.step = std::chrono::milliseconds(30);
    const CardOutcome outcome = CarveInDouble(host, "card.img", "out", NoDigests(), &console);
    ASSERT_EQ(outcome.status, card_status::kDone);
    const std::string& errors = outcome.errors;
    const std::size_t summary = errors.find("markcard: 60 pieces");
    ASSERT_NE(summary, std::string::npos) << errors;
    EXPECT_TRUE(errors.ends_with("; report in 'out/report.xml'\n"));
    if (!terminal) {
      // With no terminal the summary is the first thing written and no carriage return appears, so
      // a log stays free of redrawn lines.
      EXPECT_EQ(summary, 0u);
      EXPECT_EQ(errors.find('\r'), std::string::npos);
      continue;
    }
    // One line redrawn in place: percent, bytes of the total, rate, time
    // left and pieces, the figures never going back.
    double lastPercent = -1;
    int lines = 0;
    // The search ends by itself after the last carriage return: find then gives npos, which is not
    // below the summary's position.
    for (std::size_t at = errors.find('\r'); at < summary; at = errors.find('\r', at + 1)) {
      const std::string line = errors.substr(at + 1, errors.find_first_of("\r\n", at + 1) - at - 1);
      EXPECT_TRUE(Holds(line, " of 41.9 MB  ")) << line;
      EXPECT_TRUE(Holds(line, "B/s  ETA ")) << line;
      // The escape sequence clears the rest of the terminal line, so no tail of a longer earlier
      // line stays visible. A count of one takes the singular.
      EXPECT_TRUE(Holds(line, " pieces\x1b[K") || Holds(line, " piece\x1b[K")) << line;
      // Reads the number the line starts with and stops at the first character that is not part of
      // it, so the percentage must come first.
      const double percent = std::stod(line);
      EXPECT_GE(percent, lastPercent);
      lastPercent = percent;
      ++lines;
    }
    EXPECT_GT(lines, 5);
    EXPECT_LT(lines, 40);  // at most one a tenth of a second of the clock
    // The last redraw must show the finished state, even if the previous one was a moment ago.
    EXPECT_EQ(lastPercent, 100.0);
  }
}

// Run for another user (through sudo, or --owner), the host is told whom
// before anything is made; run as root for nobody, a terminal is told how
// to hand DIR over, once, and a script is not.
TEST(CardHandOver, TheHostHearsWhomBeforeAnythingIsMade) {
  for (const bool handed : {false, true}) {
    for (const bool terminal : {false, true}) {
      FakeHostFiles host;
      host.files["card.img"].bytes = ThreePieces();
      CardOptions options = JfifOptions();
      options.runsAsRoot = true;
      if (handed) options.handOver = EntryOwner{1000, 1000};
      bool madeBeforeHandOver = false;
      // Called with the text of each host call before it takes effect, so it sees whether a folder
      // is about to be made while the host has no owner yet.
      host.beforeCall = [&](const std::string& call) {
        if (!host.handedTo && call.starts_with("MakeFolder")) madeBeforeHandOver = true;
      };
      FakeCardConsole console;
      console.terminal = terminal;
      const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options, &console);
      ASSERT_EQ(outcome.status, 0) << outcome.errors;
      EXPECT_EQ(host.handedTo, handed ? std::optional(EntryOwner{1000, 1000}) : std::nullopt);
      // With nobody to hand over to, the owner is never set and the flag rises on the first folder
      // made, so it counts only in the runs that hand over.
      EXPECT_FALSE(handed && madeBeforeHandOver);
      const std::string hint =
          "markcard: 'out' and everything in it belong to root; give them to the user who looks "
          "through them with: chown -R USER: 'out'\n";
      // Compared as equal and not just expected: the hint must end the output for root at a
      // terminal with no owner given, and must not end it in the other three combinations.
      EXPECT_EQ(outcome.errors.ends_with(hint), terminal && !handed) << outcome.errors;
    }
  }
}

TEST(CardFreeSpace, LittleRoomIsToldAndTheRunGoesOn) {
  FakeHostFiles host;
  host.files["card.img"].bytes = ThreePieces();
  // Between the 100 bytes that stop a run at once and the 12000 that the pieces need: 11000 is
  // short by less than one piece, so the warning comes first and the run still starts. It then
  // fails when the disk is full, and that message follows the warning, which is why only the
  // beginning is compared.
  host.diskSpace = 11000;
  const CardOutcome outcome = CarveInDouble(host, "card.img", "out");
  EXPECT_EQ(outcome.status, card_status::kFailed);
  EXPECT_TRUE(outcome.errors.starts_with(
      "markcard: 'out' has 11.0 kB free, less than the 12.0 kB of 'card.img' that its pieces may "
      "take; going on (--trim writes only the images)\n"))
      << outcome.errors;
}

}  // namespace
