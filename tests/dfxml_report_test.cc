/*
 * Checks the report writer and the journal reader against each other: what the writer turns into
 * text must come back value for value, and damaged text must be named wrong at the offset of the
 * part at fault. The tests join ReportHead, one FileObjectRecord per piece and ReportTail in that
 * order, pass the text to a ReportJournalReader through Feed, and then call Finish. Records arrive
 * through the reader's callback, everything else in the journal that Finish returns. Many tests
 * repeat this with the text cut in different ways, because the result must not depend on where a
 * chunk ends. Layout tests compare with literal text, so a change made alike to writer and reader
 * still shows.
 */
#include "report/dfxml_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/report_journal.h"
#include "tests/piece_records.h"

namespace {

// Equals 18446744073709551615. The refusal cases further down use the next number up, so both
// sides of the 64-bit limit are tried.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Leaves shape and media unset, so a head built from this has neither in its text, which the head
// layout test relies on. The source size needs more than 32 bits, so a field or parser that
// narrows it fails the comparison.
RunDescription SampleRun() {
  RunDescription run;
  run.program = "markcard";
  run.version = "1.0.0";
  run.commandLine = "markcard --digest /dev/sdb out";
  run.startTime = "2026-12-24T06:26:51Z";
  run.sourcePath = "/dev/sdb";
  run.sourceSize = 31914983424;
  return run;
}

// Fills a digest with bytes 37 apart, modulo 256: from 0xA0 come a0, c5, ea, 0f and so on. Since
// 37 is odd, the 32 bytes all differ, so a swapped, dropped or repeated byte changes the hex text.
// The literal digests in the layout tests follow from this step and must be changed with it.
Sha256Digest DigestFrom(std::uint8_t first) {
  Sha256Digest digest{};
  for (std::size_t n = 0; n < digest.size(); ++n) {
    digest[n] = static_cast<std::uint8_t>(first + n * 37);
  }
  return digest;
}

// A stopped run with resumes and unreadable ranges. It sets no false starts, joins, same photos or
// ended pass, and the tail layout test expects no lines for those. Other tests insert such lines
// by hand or set the fields on a copy.
RunTail SampleTail() {
  RunTail tail;
  tail.bytesRead = 31914983424;
  // This value and the two processor times below are exact in binary and need no more than six
  // decimals, so writing them as text and reading them back gives the same double, and tails can
  // be compared with plain equality.
  tail.elapsedSeconds = 95.25;
  // In the order of the tail's lines: user and system seconds, maxrss, minflt, majflt, nswap,
  // inblock, oublock. The 62333952 input blocks of 512 bytes make up the 31914983424 bytes read.
  tail.usage = {12.5, 3.0625, 4100, 900, 2, 0, 62333952, 81920};
  tail.unreadable = {{4096, 512}, {1u << 30, 65536}};
  tail.resumeCount = 1;
  // The shift is unsigned because 2147483648 does not fit a 32-bit int.
  tail.resumedFrom = 1u << 31;
  tail.end = RunEnd::kStopped;
  return tail;
}

// One reading of a report: the records in the order the callback got them, and the journal as it
// stood at the end. Keeping both lets a test compare the number of records delivered with the
// number the journal counted.
struct ReadBack {
  std::vector<PieceRecord> records;
  ReportJournal journal;
};

// Feeds the report in chunks whose lengths come from `nextChunk`.
template <typename ChunkLength>
ReadBack ReadInChunks(std::string_view report, ChunkLength nextChunk) {
  // Declared before the reader, whose callback holds a reference to it, so it outlives the reader.
  ReadBack result;
  ReportJournalReader reader([&](const PieceRecord& piece) { result.records.push_back(piece); });
  // The step forward is made in the body, by the length just fed, so nextChunk must return at
  // least 1 or the loop does not end. An empty report feeds nothing and goes straight to Finish.
  for (std::size_t at = 0; at < report.size();) {
    // The last chunk is cut to what is left. With 100 bytes in the report, 90 of them fed and 40
    // asked for, 10 are fed.
    const std::size_t length = std::min<std::size_t>(nextChunk(), report.size() - at);
    reader.Feed(report.substr(at, length));
    at += length;
  }
  // The journal is taken after the last byte has been fed, since until then the reader cannot tell
  // an unfinished part from one whose rest is still to come.
  result.journal = reader.Finish();
  return result;
}

ReadBack ReadWhole(std::string_view report) {
  return ReadInChunks(report, [&] { return report.size(); });
}

// The ways a report arrives: whole, a byte at a time, and cut at random.
std::vector<ReadBack> ReadEveryWay(std::string_view report) {
  // Ten readings in all: one whole, one by single bytes and eight at random. Single bytes put a
  // chunk boundary at every position, inside tags, entities and multi-byte characters alike.
  std::vector<ReadBack> ways;
  ways.push_back(ReadWhole(report));
  ways.push_back(ReadInChunks(report, [] { return std::size_t{1}; }));
  // The seeds are fixed so that a failure comes back on the next run. The longest chunk grows with
  // the seed, from 40 bytes for seed 1 to 320 for seed 8, which mixes chunks shorter than a line
  // with chunks that span several.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> length(1, seed * 40);
    ways.push_back(ReadInChunks(report, [&] { return length(random); }));
  }
  return ways;
}

struct PieceCase {
  const char* what;
  PieceRecord piece;
};

// ReportOfThreePieces picks entries 0, 2 and 8 by position, and the tests for refused text search
// for words from those three. New cases therefore belong at the end, or those indexes and search
// words have to follow.
std::vector<PieceCase> PieceCases() {
  std::vector<PieceCase> cases;
  {
    PieceRecord piece = OneRunPiece("0001/742.jpg", 742, 70000);
    piece.sha256 = DigestFrom(0);
    // Shorter than the 70000 bytes of the piece, so a reader that mixed up the two lengths would
    // be noticed.
    piece.imageLength = 69000;
    cases.push_back({"digest and image length", piece});
  }
  cases.push_back({"neither digest nor image length", OneRunPiece("0001/0.jpg", 0, 1)});
  {
    PieceRecord piece = OneRunPiece("0003/1048576.jpg", 1048576, 1536);
    // The runs adjoin in the piece and on the source: 1048576 + 512 = 1049088, and 512 more is
    // 1049600. The fill flag goes on, off and on again, so a flag carried over from the run before
    // shows up in the middle one.
    piece.runs = {{0, 1048576, 512, true}, {512, 1049088, 512, false}, {1024, 1049600, 512, true}};
    // The digest starts with f0, which the upper-case and short digest cases look for in this
    // record.
    piece.sha256 = DigestFrom(0xF0);
    cases.push_back({"filled runs first and last", piece});
  }
  {
    PieceRecord piece = OneRunPiece("0001/5.jpg", 5, 0);
    piece.runs.clear();
    // A length of zero is a value of its own and must not come back as an absent length. The piece
    // also keeps its offset of 5 although it has no run that could supply one.
    piece.imageLength = 0;
    cases.push_back({"no runs, image length zero", piece});
  }
  {
    PieceRecord piece = OneRunPiece("0001/9.jpg", kMax64, kMax64);
    // Every number has its full 20 digits. Offset plus length goes past 64 bits here, so the
    // reader must take the numbers as they are and cannot reject a record because of that sum.
    piece.runs = {{kMax64, kMax64, kMax64, true}};
    piece.imageLength = kMax64;
    cases.push_back({"largest numbers", piece});
  }
  cases.push_back({"markup characters", OneRunPiece("0001/a<b>&c\"d'e.jpg", 1, 2)});
  // The name itself contains what looks like entities. Its ampersands have to be escaped once more
  // on writing and unescaped exactly once on reading; a second pass would turn the name into a
  // different one.
  cases.push_back({"entity look-alike", OneRunPiece("0001/&amp;&#39;.jpg", 1, 2)});
  cases.push_back({"UTF-8", OneRunPiece("0001/caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg", 1, 2)});
  cases.push_back({"bytes that are not UTF-8", OneRunPiece("0001/\xff\xfe\xc3.jpg", 1, 2)});
  // The writer shows a byte 0xFF as these same four characters, so this name and one with the real
  // byte have to be told apart by more than the visible text. The next case puts both into one
  // name.
  cases.push_back({"text that reads like an escape", OneRunPiece("0001/\\xFF.jpg", 1, 2)});
  cases.push_back({"escape look-alike and a byte", OneRunPiece("0001/\\xFF\xff.jpg", 1, 2)});
  // The line feeds inside this name must not be taken for line ends of the record, and the CRs
  // must survive although XML readers turn them into line feeds.
  cases.push_back({"line feed and CR", OneRunPiece("0001/a\nb\r\nc\rd.jpg", 1, 2)});
  // The reader must find the record's real end and not this one inside the name. Escaping the
  // angle brackets on writing is what keeps the two apart.
  cases.push_back(
      {"markup of the record's own end", OneRunPiece("0001/\n  </fileobject>\n.jpg", 1, 2)});
  cases.push_back({"control characters and tab", OneRunPiece("\x01\t\x7f", 1, 2)});
  cases.push_back({"empty name", OneRunPiece("", 1, 2)});
  for (const char* reason : {"broken", "next-start", "source-end"}) {
    PieceRecord piece = OneRunPiece("0002/7.jpg", 7, 3000);
    // The offset is the end of the piece on the source, 7 + 3000. The last field stays empty here
    // and is set in the case after this loop, so both its presence and its absence are read back.
    piece.incomplete = IncompleteImage{reason, 3007, std::nullopt};
    piece.falseStartsBefore = 5;
    cases.push_back({reason, piece});
  }
  {
    PieceRecord piece = OneRunPiece("0002/9.jpg", 9, 3000);
    piece.incomplete = IncompleteImage{"broken", 3009, 1500};
    cases.push_back({"starts looked for again inside the piece", piece});
  }
  {
    PieceRecord piece = OneRunPiece("0002/8.jpg", 8, 9000);
    piece.imageLength = 9000;
    piece.multiPicture = MultiPictureNote{true, 3};
    cases.push_back({"multi-picture file", piece});
    // The same piece is used again after the vector took its copy, so the image length of 9000
    // stays set. An unsound index has no count of images in the text, and the reader has to give
    // back 0 for it.
    piece.multiPicture = MultiPictureNote{false, 0};
    cases.push_back({"unsound multi-picture index", piece});
  }
  {
    // A photo put back together: its fragments in order, anywhere.
    PieceRecord piece = OneRunPiece("0002/9.jpg", 45089792, 2680169);
    // The second fragment lies before the first on the source, so the reader must not expect
    // rising image offsets. File offsets still join up: 2097152 + 583017 = 2680169, the size of
    // the piece.
    piece.runs = {{0, 45089792, 2097152, false}, {2097152, 43256832, 583017, false}};
    piece.imageLength = 2680169;
    piece.replaces = "0001/11880.jpg";
    piece.clusterSize = 4096;
    piece.clusterSizeFrom = "ext";
    cases.push_back({"reassembled photo", piece});
  }
  return cases;
}

// The text is a head and one record without a tail, as an interrupted run leaves it. That counts
// as no error, and everything up to the record's end is kept.
TEST(ReportJournalReader, GivesBackEachRecordAsWritten) {
  const std::string head = ReportHead(SampleRun());
  for (const PieceCase& test : PieceCases()) {
    SCOPED_TRACE(test.what);
    const std::string report = head + FileObjectRecord(test.piece);
    for (const ReadBack& read : ReadEveryWay(report)) {
      ASSERT_EQ(read.journal.error, ReportJournalError::kNone)
          << ReportJournalErrorText(read.journal.error) << " in\n"
          << report;
      // Stops the test here if the count is wrong, because the next line would otherwise index
      // into an empty vector.
      ASSERT_EQ(read.records.size(), 1u);
      EXPECT_EQ(read.records[0], test.piece);
      EXPECT_EQ(read.journal.recordCount, 1u);
      EXPECT_EQ(read.journal.keptLength, report.size());
    }
  }
}

TEST(ReportJournalReader, GivesBackTheHeadAsWritten) {
  const struct {
    const char* what;
    std::string sourcePath;
    std::string commandLine;
    std::optional<PieceShape> shape;
    MediaDescription media;
  } cases[] = {
      {"plain", "/dev/sdb", "markcard /dev/sdb out", std::nullopt, {}},
      {"jpeg with digests",
       "/dev/sdb",
       "markcard /dev/sdb out",
       PieceShape{PieceType::kJpeg, false, true},
       {}},
      // The shape, not the words of a command line that a name can mislead.
      {"jfif trimmed without digests",
       "x --trim",
       "markcard --type=jfif 'x --trim' out",
       PieceShape{PieceType::kJfif, true, false},
       {}},
      {"photos in their original folders",
       "/dev/sdb",
       "markcard --layout=folders /dev/sdb out",
       PieceShape{PieceType::kJpeg, false, true, PieceLayout::kFolders},
       {}},
      {"markup characters",
       "card <1> & \"2\" 'x'.img",
       "markcard 'card <1>' out",
       std::nullopt,
       {}},
      {"bytes that are not UTF-8",
       "/media/\xe9t\xe9.img",
       "markcard /media/\xe9t\xe9.img out",
       std::nullopt,
       {}},
      {"line feeds", "a\nb", "markcard $'a\\nb' out\r\n", std::nullopt, {}},
      {"empty", "", "", std::nullopt, {}},
      {"an EWF image",
       "c.E01",
       "markcard c.E01 out",
       PieceShape{PieceType::kJpeg, false, true},
       {"ewf",
        {"c.E01", "c.E02"},
        {{"md5", "7de862e7164b5a986f667f83b68aae1e"},
         {"sha1", "2ac09004bda37f654b293e267751769de1f6e637"}}}},
      {"a split image",
       "\xe9.001",
       "markcard \xe9.001 out",
       std::nullopt,
       {"split", {"\xe9.001", "<\n>.002"}, {}}},
  };
  // Only the fields under test are replaced in the sample run; the others keep their known values.
  // The fields are compared one by one, so a failure names the one that was lost.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    RunDescription run = SampleRun();
    run.sourcePath = test.sourcePath;
    run.commandLine = test.commandLine;
    run.shape = test.shape;
    run.media = test.media;
    const std::string head = ReportHead(run);
    for (const ReadBack& read : ReadEveryWay(head)) {
      ASSERT_EQ(read.journal.error, ReportJournalError::kNone) << head;
      ASSERT_TRUE(read.journal.headComplete);
      EXPECT_EQ(read.journal.run.program, run.program);
      EXPECT_EQ(read.journal.run.version, run.version);
      EXPECT_EQ(read.journal.run.commandLine, run.commandLine);
      EXPECT_EQ(read.journal.run.startTime, run.startTime);
      EXPECT_EQ(read.journal.run.sourcePath, run.sourcePath);
      EXPECT_EQ(read.journal.run.sourceSize, run.sourceSize);
      EXPECT_EQ(read.journal.run.shape, run.shape);
      EXPECT_EQ(read.journal.run.media, run.media);
      // With no record after it, the kept part ends where the head does, so a resumed run could
      // write its first record there.
      EXPECT_EQ(read.journal.keptLength, head.size());
      EXPECT_EQ(read.journal.recordCount, 0u);
      EXPECT_FALSE(read.journal.tailComplete);
    }
  }
}

// The text of a report with the offsets of its parts. Tests derive the expected kept lengths and
// error offsets from these, so no byte counts have to be written down by hand.
struct SampleReport {
  std::vector<PieceRecord> pieces;
  std::string text;
  std::size_t headLength = 0;
  std::vector<std::size_t> recordEnds;  // where each record's last byte is past
  std::size_t tailStart = 0;
};

// The run of an EWF image carved in the default type: every attribute the
// head may carry.
RunDescription EvidenceRun() {
  RunDescription run = SampleRun();
  run.sourcePath = "card.E01";
  run.shape = PieceShape{PieceType::kJpeg, false, true};
  run.media.format = "ewf";
  run.media.parts = {"card.E01", "card.E02"};
  run.media.acquisitionHashes = {{"md5", "9e107d9d372bb6826bd81d3542a419d6"},
                                 {"sha1", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"}};
  return run;
}

// The pieces supply a plain record, one with filled runs and one whose name needs exact bytes. The
// default run is a temporary that lives until the call ends, which is enough because only its text
// is kept.
SampleReport ReportOfThreePieces(const RunTail& tail, const RunDescription& run = SampleRun()) {
  SampleReport report;
  const std::vector<PieceCase> cases = PieceCases();
  report.pieces = {cases[0].piece, cases[2].piece, cases[8].piece};
  report.text = ReportHead(run);
  report.headLength = report.text.size();
  for (const PieceRecord& piece : report.pieces) {
    report.text += FileObjectRecord(piece);
    // The end of one record is also the start of the next, so recordEnds[0] serves below as the
    // offset of the second record, and the last entry equals tailStart.
    report.recordEnds.push_back(report.text.size());
  }
  report.tailStart = report.text.size();
  report.text += ReportTail(tail);
  return report;
}

// A report may break off at any byte when a run dies. Each prefix must read without error, give
// the records that are whole and no others, and say how much of the text can be kept.
TEST(ReportJournalReader, EveryCutGivesTheRecordsBeforeIt) {
  const SampleReport report = ReportOfThreePieces(SampleTail());
  std::mt19937 random(7);
  // Both ends are included: the empty report and the full one.
  for (std::size_t cut = 0; cut <= report.text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A record counts once its last byte, a line feed, is inside the cut. A cut at recordEnds[0]
    // gives one record, a cut one byte earlier gives none and keeps just the head.
    std::size_t complete = 0;
    while (complete < report.recordEnds.size() && report.recordEnds[complete] <= cut) ++complete;
    const bool headComplete = cut >= report.headLength;
    // What is kept moves from part to part: 0 until the head is whole, then the head's length,
    // then the end of the last whole record. Bytes of an unfinished record or tail do not add to
    // it.
    const std::size_t kept =
        complete > 0 ? report.recordEnds[complete - 1] : (headComplete ? report.headLength : 0);

    // Chunks have random lengths here in place of all ten ways of reading, as the loop already
    // goes over every prefix. The generator is shared, so the chunking differs from one cut to the
    // next.
    std::uniform_int_distribution<std::size_t> length(1, 64);
    const ReadBack read =
        ReadInChunks(std::string_view(report.text).substr(0, cut), [&] { return length(random); });
    ASSERT_EQ(read.journal.error, ReportJournalError::kNone)
        << ReportJournalErrorText(read.journal.error);
    EXPECT_EQ(read.journal.headComplete, headComplete);
    EXPECT_EQ(read.journal.recordCount, complete);
    ASSERT_EQ(read.records.size(), complete);
    for (std::size_t n = 0; n < complete; ++n) EXPECT_EQ(read.records[n], report.pieces[n]);
    EXPECT_EQ(read.journal.keptLength, kept);
    // The tail counts as complete with its very last byte. A report that lacks just the final line
    // feed is still an unfinished one.
    EXPECT_EQ(read.journal.tailComplete, cut == report.text.size());
  }
}

// Each tail is a copy of an earlier one with something added, so optional lines are tried alone
// and together. The order of the declarations matters: a copy takes what its source held at that
// moment.
TEST(ReportJournalReader, TheTailTellsHowTheRunEnded) {
  RunTail finished;
  finished.bytesRead = 1 << 20;
  finished.elapsedSeconds = 0.5;
  RunTail stoppedAfterResumes = SampleTail();
  RunTail manyRanges = SampleTail();
  manyRanges.end = RunEnd::kFinished;
  manyRanges.resumeCount = 0;
  manyRanges.resumedFrom = 0;
  // Added after the two ranges of SampleTail, for 1002 in all. The list is not sorted and has
  // 4096, 512 twice, from the sample and from n = 1, so the reader must give ranges back as
  // listed, without sorting or merging them.
  for (std::uint64_t n = 0; n < 1000; ++n) manyRanges.unreadable.push_back({n * 4096, 512});
  // --type=jpeg counts its false starts there.
  RunTail withFalseStarts = SampleTail();
  withFalseStarts.falseStarts = 17;
  RunTail withoutFalseStarts = finished;
  // A count of zero that was set on purpose, next to the plain finished tail where the field was
  // left alone. Each has to come back equal to what was written.
  withoutFalseStarts.falseStarts = 0;
  // Photos whose several proven continuations left them incomplete.
  RunTail withAmbiguousJoins = SampleTail();
  withAmbiguousJoins.falseStarts = 2;
  withAmbiguousJoins.ambiguousJoins = {{"0001/7.jpg", {4096, 1u << 30}},
                                       {"0003/12.jpg", {0, 8192, 65536}}};
  // Photos whose search had to leave continuations out.
  RunTail withNotSearched = withAmbiguousJoins;
  withNotSearched.notSearched = {"0001/9.jpg", "0004/31.jpg"};
  // Photos the search left incomplete, and why.
  RunTail withUnjoined = withNotSearched;
  withUnjoined.unjoined = {{"0001/3.jpg", "coding-not-followed"},
                           {"0002/4.jpg", "no-continuation"},
                           {"0002/5.jpg", "none-proven"},
                           {"0003/6.jpg", "too-many-fragments"}};
  // A run stopped in its search, its pass done.
  RunTail stoppedAfterThePass = withUnjoined;
  stoppedAfterThePass.end = RunEnd::kStopped;
  // Goes with kStopped: the reader refuses a tail that says finished and also has this mark, as a
  // case further down shows.
  stoppedAfterThePass.passEnded = true;
  // Pieces that hold the same photo: one group of three, one of two.
  RunTail withSamePhotos = withUnjoined;
  // Names are in byte order, not in the order of their numbers: 0003/40.jpg stands before
  // 0003/5.jpg because '4' is below '5'. The groups follow the order of their first names.
  withSamePhotos.samePhotos = {{"0001/12.jpg", "0003/40.jpg", "0003/5.jpg"},
                               {"0002/7.jpg", "0004/148149.jpg"}};
  RunTail onlySamePhotos = finished;
  onlySamePhotos.samePhotos = {{"0001/1.jpg", "0001/2.jpg"}};
  RunTail stoppedWithSamePhotos = stoppedAfterThePass;
  stoppedWithSamePhotos.samePhotos = withSamePhotos.samePhotos;
  for (const RunTail& tail :
       {finished, stoppedAfterResumes, manyRanges, withFalseStarts, withoutFalseStarts,
        withAmbiguousJoins, withNotSearched, withUnjoined, stoppedAfterThePass, withSamePhotos,
        onlySamePhotos, stoppedWithSamePhotos}) {
    const SampleReport report = ReportOfThreePieces(tail);
    for (const ReadBack& read : ReadEveryWay(report.text)) {
      ASSERT_EQ(read.journal.error, ReportJournalError::kNone)
          << ReportJournalErrorText(read.journal.error);
      EXPECT_TRUE(read.journal.tailComplete);
      EXPECT_EQ(read.journal.tail, tail);
      EXPECT_EQ(read.journal.recordCount, 3u);
      // A resumed run cuts the tail off and goes on from the last record.
      EXPECT_EQ(read.journal.keptLength, report.tailStart);
    }
  }
}

// Spells out the text of a record, so that any change of spacing, order or spelling is seen here.
// Reports already written depend on this form, since the reader accepts little else.
TEST(DfxmlReport, RecordLayout) {
  PieceRecord piece = OneRunPiece("0001/a&b.jpg", 742, 1536);
  piece.runs = {{0, 742, 1024, false}, {1024, 1766, 512, true}};
  piece.sha256 = DigestFrom(0xA0);
  piece.imageLength = 1500;
  EXPECT_EQ(FileObjectRecord(piece),
            "  <fileobject>\n"
            "    <filename>0001/a&amp;b.jpg</filename>\n"
            "    <filesize>1536</filesize>\n"
            "    <byte_runs>\n"
            "      <byte_run file_offset=\"0\" img_offset=\"742\" len=\"1024\"/>\n"
            "      <byte_run file_offset=\"1024\" img_offset=\"1766\" len=\"512\" fill=\"0\"/>\n"
            "    </byte_runs>\n"
            "    <hashdigest type=\"sha256\">"
            "a0c5ea0f34597ea3c8ed12375c81a6cbf0153a5f84a9cef3183d6287acd1f61b</hashdigest>\n"
            "    <markcard:img_offset>742</markcard:img_offset>\n"
            "    <markcard:image_length>1500</markcard:image_length>\n"
            "  </fileobject>\n");
  // The name now has a byte that is not UTF-8. The hex attribute holds all ten bytes of the name,
  // 30 30 30 31 2f ff 2e 6a 70 67, while the element's text shows the odd byte as an escape.
  piece.filename = "0001/\xff.jpg";
  const std::string exactName =
      "  <fileobject>\n"
      "    <filename markcard:bytes_hex=\"303030312fff2e6a7067\">0001/\\xFF.jpg</filename>\n";
  // Compares just the beginning, as the rest of the record is the same as above.
  EXPECT_EQ(FileObjectRecord(piece).substr(0, exactName.size()), exactName);
}

// Every element a record may hold, each attribute set, to the byte; and
// what the reader gives back of it.
TEST(DfxmlReport, RecordLayoutOfEveryElement) {
  PieceRecord joined = OneRunPiece("0002/9.jpg", 45089792, 2680169);
  joined.runs = {{0, 45089792, 2097152, false}, {2097152, 43256832, 583017, true}};
  joined.sha256 = DigestFrom(0x10);
  // 169 bytes less than the piece's 2680169, so the two lengths cannot stand in for each other
  // unnoticed.
  joined.imageLength = 2680000;
  joined.multiPicture = MultiPictureNote{true, 2};
  joined.incomplete = IncompleteImage{"broken", 47000000, 46000000};
  joined.judged = "decoded";
  joined.replaces = "0001/11880.jpg";
  joined.clusterSize = 32768;
  joined.clusterSizeFrom = "FAT";
  joined.joinedFrom = JoinSource::kFileSystemRecord;
  joined.falseStartsBefore = 12;
  // The three times are given here as modified, created, accessed, while the record writes mtime,
  // atime, crtime. They differ so that a mix-up shows: 1579824000 is midnight, and 1579907513 is
  // 83513 seconds later, 23:11:53. The first flag turns into record="deleted" and an alloc of 0,
  // the last into the first_cluster attribute.
  joined.original = OriginalFile{"DCIM/100CANON/IMG_0001.JPG",
                                 2680169,
                                 396407,
                                 1579907513,
                                 1579907500,
                                 1579824000,
                                 true,
                                 "fat32",
                                 1048576,
                                 2,
                                 true};
  const std::string joinedText =
      "  <fileobject>\n"
      "    <filename>0002/9.jpg</filename>\n"
      "    <filesize>2680169</filesize>\n"
      "    <byte_runs>\n"
      "      <byte_run file_offset=\"0\" img_offset=\"45089792\" len=\"2097152\"/>\n"
      "      <byte_run file_offset=\"2097152\" img_offset=\"43256832\" len=\"583017\" "
      "fill=\"0\"/>\n"
      "    </byte_runs>\n"
      "    <hashdigest type=\"sha256\">"
      "10355a7fa4c9ee13385d82a7ccf1163b6085aacff4193e6388add2f71c41668b</hashdigest>\n"
      "    <markcard:img_offset>45089792</markcard:img_offset>\n"
      "    <markcard:image_length>2680000</markcard:image_length>\n"
      "    <markcard:multi_picture images=\"2\"/>\n"
      "    <markcard:incomplete reason=\"broken\" offset=\"47000000\" "
      "starts_looked_for_from=\"46000000\"/>\n"
      "    <markcard:judged rule=\"decoded\"/>\n"
      "    <markcard:reassembled replaces=\"0001/11880.jpg\" cluster_size=\"32768\" "
      "cluster_size_from=\"FAT\" from=\"file-system-record\"/>\n"
      "    <markcard:false_starts_before>12</markcard:false_starts_before>\n"
      "    <markcard:original record=\"deleted\" file_system=\"fat32\" "
      "file_system_offset=\"1048576\" first_cluster=\"low_16_bits\">\n"
      "      <fileobject>\n"
      "        <filename>DCIM/100CANON/IMG_0001.JPG</filename>\n"
      "        <partition>2</partition>\n"
      "        <filesize>2680169</filesize>\n"
      "        <alloc>0</alloc>\n"
      "        <inode>396407</inode>\n"
      "        <mtime>2020-01-24T23:11:53Z</mtime>\n"
      "        <atime>2020-01-24T00:00:00Z</atime>\n"
      "        <crtime>2020-01-24T23:11:40Z</crtime>\n"
      "      </fileobject>\n"
      "    </markcard:original>\n"
      "  </fileobject>\n";
  // Takes the other branch of each choice: an unsound index, no offset from which starts were
  // looked for again, several fitting originals in place of one, and neither digest nor image
  // length. The incomplete offset is again the piece's end, 7 + 9000.
  PieceRecord unsound = OneRunPiece("0001/7.jpg", 7, 9000);
  unsound.multiPicture = MultiPictureNote{false, 0};
  unsound.incomplete = IncompleteImage{"source-end", 9007, std::nullopt};
  unsound.judged = "structure";
  unsound.originalsFitting = 3;
  unsound.exifName = "2020-08-27_23-16-12_Pixel_4a";
  const std::string unsoundText =
      "  <fileobject>\n"
      "    <filename>0001/7.jpg</filename>\n"
      "    <filesize>9000</filesize>\n"
      "    <byte_runs>\n"
      "      <byte_run file_offset=\"0\" img_offset=\"7\" len=\"9000\"/>\n"
      "    </byte_runs>\n"
      "    <markcard:img_offset>7</markcard:img_offset>\n"
      "    <markcard:multi_picture index=\"unsound\"/>\n"
      "    <markcard:incomplete reason=\"source-end\" offset=\"9007\"/>\n"
      "    <markcard:judged rule=\"structure\"/>\n"
      "    <markcard:original_ambiguous records=\"3\"/>\n"
      "    <markcard:exif_name>2020-08-27_23-16-12_Pixel_4a</markcard:exif_name>\n"
      "  </fileobject>\n";
  EXPECT_EQ(FileObjectRecord(joined), joinedText);
  EXPECT_EQ(FileObjectRecord(unsound), unsoundText);
  // Both records stand in one report, so a field left over from the first would appear in the
  // second, which lacks many of them.
  for (const ReadBack& read : ReadEveryWay(ReportHead(SampleRun()) + joinedText + unsoundText)) {
    EXPECT_EQ(read.journal.error, ReportJournalError::kNone);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0], joined);
    EXPECT_EQ(read.records[1], unsound);
  }
  // A join along a deleted file's block lists says so, and reads back so.
  PieceRecord alongLists = joined;
  alongLists.joinedFrom = JoinSource::kBlockLists;
  std::string alongListsText = joinedText;
  const std::string fromRecord = "from=\"file-system-record\"";
  // Just the from attribute differs between the two kinds of join, so the expected text is made
  // from the earlier literal.
  alongListsText.replace(alongListsText.find(fromRecord), fromRecord.size(), "from=\"block-lists\"");
  EXPECT_EQ(FileObjectRecord(alongLists), alongListsText);
  for (const ReadBack& read : ReadEveryWay(ReportHead(SampleRun()) + alongListsText)) {
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0], alongLists);
  }
}

// Run without shape and media, tail without its optional lists: the literals show the text with
// those parts left out. The resume line and the end of the run stand last, right before the
// closing tag.
TEST(DfxmlReport, HeadAndTailLayout) {
  RunDescription run = SampleRun();
  run.sourcePath = "a<b>";
  EXPECT_EQ(ReportHead(run),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<dfxml version=\"2.0.0-beta.0\""
            " xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\""
            " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
            " xmlns:markcard=\"urn:x-jpegcarve:markcard:1\">\n"
            "  <metadata>\n"
            "    <dc:type>Carve Report</dc:type>\n"
            "  </metadata>\n"
            "  <creator>\n"
            "    <program>markcard</program>\n"
            "    <version>1.0.0</version>\n"
            "    <execution_environment>\n"
            "      <command_line>markcard --digest /dev/sdb out</command_line>\n"
            "      <start_time>2026-12-24T06:26:51Z</start_time>\n"
            "    </execution_environment>\n"
            "  </creator>\n"
            "  <source markcard:image_size=\"31914983424\">\n"
            "    <image_filename>a&lt;b&gt;</image_filename>\n"
            "  </source>\n");
  EXPECT_EQ(ReportTail(SampleTail()),
            "  <rusage>\n"
            "    <utime>12.500000</utime>\n"
            "    <stime>3.062500</stime>\n"
            "    <maxrss>4100</maxrss>\n"
            "    <minflt>900</minflt>\n"
            "    <majflt>2</majflt>\n"
            "    <nswap>0</nswap>\n"
            "    <inblock>62333952</inblock>\n"
            "    <oublock>81920</oublock>\n"
            "    <clocktime>95.250000</clocktime>\n"
            "  </rusage>\n"
            "  <markcard:bytes_read>31914983424</markcard:bytes_read>\n"
            "  <markcard:unreadable offset=\"4096\" length=\"512\"/>\n"
            "  <markcard:unreadable offset=\"1073741824\" length=\"65536\"/>\n"
            "  <markcard:resumed count=\"1\" from=\"2147483648\"/>\n"
            "  <markcard:run_end>stopped</markcard:run_end>\n"
            "</dfxml>\n");
}

// The exact bytes go beside a name only where an XML reader would not give
// back the name from its markup: each of the five characters that are
// written as entities reads back, CR and bytes that are no UTF-8 do not.
TEST(DfxmlReport, ExactBytesOnlyWhereTheMarkupDoesNotReadBack) {
  // An XML reader turns a CR into a line feed, and XML 1.0 has no way to write the byte 0x01, so
  // such names need their bytes beside them. A name with needless exact bytes would be refused on
  // reading, so the attribute must be absent as reliably as it is present.
  const struct {
    std::string name;
    bool exactBytes;
  } cases[] = {
      {"0001/say \"cheese\".jpg", false},
      {"0001/it's.jpg", false},
      {"0001/<a & b>.jpg", false},
      {"0001/caf\xC3\xA9.jpg", false},
      {"0001/a\rb.jpg", true},
      {"0001/\xFF.jpg", true},
      {"0001/\x01.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PieceRecord piece;
    piece.filename = c.name;
    piece.size = 1024;
    piece.runs = {ByteRun{0, 0, 1024, false}};
    const std::string record = FileObjectRecord(piece);
    EXPECT_EQ(record.find("markcard:bytes_hex") != std::string::npos, c.exactBytes) << record;
    // The reader is driven directly with one Feed, without the helpers, because just the name has
    // to come back.
    std::vector<PieceRecord> read;
    ReportJournalReader reader([&](const PieceRecord& r) { read.push_back(r); });
    reader.Feed(ReportHead(SampleRun()) + record);
    reader.Finish();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].filename, c.name);
  }
}

// The searched text is one unbroken stretch, so it also fixes the order of the lines: photos not
// joined, then same photos, then the resume. Each name gets an element of its own, which lets it
// contain spaces.
TEST(DfxmlReport, EachPhotoFoundTwiceIsOneElementOfTheTail) {
  RunTail tail;
  tail.unjoined = {{"0001/3.jpg", "none-proven"}};
  tail.samePhotos = {{"0001/12.jpg", "0003/40.jpg"},
                     {"0002/IMG_1 (2).JPG", "0002/IMG_1.JPG", "0004/Tom & \"Jerry\".jpg"}};
  // The resume is there to put a line after the groups. Its start was not set and is written as 0.
  tail.resumeCount = 1;
  const std::string text = ReportTail(tail);
  EXPECT_NE(text.find("  <markcard:not_joined piece=\"0001/3.jpg\" why=\"none-proven\"/>\n"
                      "  <markcard:same_photo><markcard:piece>0001/12.jpg</markcard:piece>"
                      "<markcard:piece>0003/40.jpg</markcard:piece></markcard:same_photo>\n"
                      "  <markcard:same_photo><markcard:piece>0002/IMG_1 (2).JPG</markcard:piece>"
                      "<markcard:piece>0002/IMG_1.JPG</markcard:piece>"
                      "<markcard:piece>0004/Tom &amp; &quot;Jerry&quot;.jpg</markcard:piece>"
                      "</markcard:same_photo>\n"
                      "  <markcard:resumed count=\"1\" from=\"0\"/>\n"),
            std::string::npos)
      << text;
}

// Negative, not-a-number and infinite values have no decimal text that the reader could take back
// as seconds, so each becomes zero. The three values go through the user, system and elapsed
// fields, one kind each.
TEST(DfxmlReport, SecondsThatAreNoCountOfSecondsAreWrittenAsZero) {
  RunTail tail;
  tail.elapsedSeconds = -1;
  tail.usage.userSeconds = std::numeric_limits<double>::quiet_NaN();
  tail.usage.systemSeconds = std::numeric_limits<double>::infinity();
  const std::string text = ReportTail(tail);
  EXPECT_NE(text.find("<utime>0.000000</utime>"), std::string::npos) << text;
  EXPECT_NE(text.find("<stime>0.000000</stime>"), std::string::npos) << text;
  EXPECT_NE(text.find("<clocktime>0.000000</clocktime>"), std::string::npos) << text;
}

// Replaces the first `from` in `text` after `after` with `to`.
std::string Changed(std::string text, std::string_view from, std::string_view to,
                    std::size_t after = 0) {
  const std::size_t at = text.find(from, after);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Names with spaces and markup come back as they went out; the one-line
// form of runs before original names is read too.
TEST(ReportJournalReader, ReadsPhotosFoundTwiceInBothForms) {
  RunTail tail;
  tail.samePhotos = {{"0001/12.jpg", "0003/40.jpg"},
                     {"0004/IMG_1 (2).JPG", "0004/IMG_1.JPG", "0004/a&b <c>.jpg"}};
  tail.resumeCount = 1;
  tail.resumedFrom = 2147483648;
  const SampleReport written = ReportOfThreePieces(tail);
  const SampleReport oneLine = ReportOfThreePieces(SampleTail());
  // The old form is made by inserting its line, since ReportTail writes elements. A space
  // separates the names there, so this case uses names without spaces, and those with spaces
  // appear just in the other case.
  const std::string oneLineText =
      Changed(oneLine.text, "  <markcard:resumed ",
              "  <markcard:same_photo pieces=\"0001/12.jpg 0003/40.jpg\"/>\n"
              "  <markcard:resumed ");
  const struct {
    const char* form;
    std::string text;
    std::vector<std::vector<std::string>> groups;
  } cases[] = {
      {"elements", written.text, tail.samePhotos},
      {"one line", oneLineText, {{"0001/12.jpg", "0003/40.jpg"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const ReadBack read = ReadWhole(c.text);
    ASSERT_EQ(read.journal.error, ReportJournalError::kNone) << c.text;
    ASSERT_TRUE(read.journal.tailComplete);
    EXPECT_EQ(read.journal.tail.samePhotos, c.groups);
  }
}

TEST(ReportJournalReader, NamesWhatIsNotAsWritten) {
  const SampleReport report = ReportOfThreePieces(SampleTail());
  const std::string& text = report.text;
  // The start of the second record, where the wanted error lies in many cases below. Exactly one
  // record must have been delivered before it.
  const std::size_t secondRecord = report.recordEnds[0];
  // The tail is read a line at a time: its errors name the line.
  const std::string zeroResumes = Changed(text, "count=\"1\"", "count=\"0\"");
  const std::string endBeforeResumes =
      Changed(text,
              "  <markcard:resumed count=\"1\" from=\"2147483648\"/>\n"
              "  <markcard:run_end>stopped</markcard:run_end>\n",
              "  <markcard:run_end>stopped</markcard:run_end>\n"
              "  <markcard:resumed count=\"1\" from=\"2147483648\"/>\n");
  const std::string pausedRun = Changed(text, ">stopped<", ">paused<");
  // Two changes at once: each half is well formed, and the reader must object to their combination
  // when it reaches the end-of-run line.
  const std::string passEndedButFinished =
      Changed(Changed(text, "  <markcard:resumed count",
                      "  <markcard:pass_ended/>\n  <markcard:resumed count"),
              ">stopped<", ">finished<");
  const std::string unknownWhy =
      Changed(text, "  <markcard:run_end>",
              "  <markcard:not_joined piece=\"0001/3.jpg\" why=\"tired\"/>\n"
              "  <markcard:run_end>");
  // Puts a valid group in front of the line under test. That proves the reader accepts the form as
  // such, and gives it an earlier group to compare the next one with.
  const auto withSamePhoto = [&](std::string_view line) {
    return Changed(text, "  <markcard:resumed ",
                   "  <markcard:same_photo pieces=\"0001/12.jpg 0003/40.jpg\"/>\n" +
                       std::string(line) + "  <markcard:resumed ");
  };
  const std::string loneSamePhoto =
      withSamePhoto("  <markcard:same_photo pieces=\"0002/7.jpg\"/>\n");
  const std::string unsortedSamePhoto =
      withSamePhoto("  <markcard:same_photo pieces=\"0003/9.jpg 0002/7.jpg\"/>\n");
  // Names within a group must rise strictly, so equal neighbours are refused just like falling
  // ones.
  const std::string twiceInOneGroup =
      withSamePhoto("  <markcard:same_photo pieces=\"0002/7.jpg 0002/7.jpg\"/>\n");
  // Sorted within itself; its fault is that 0001/10.jpg comes after the group that starts with
  // 0001/12.jpg.
  const std::string groupsOutOfOrder =
      withSamePhoto("  <markcard:same_photo pieces=\"0001/10.jpg 0002/7.jpg\"/>\n");
  const std::string twoSpaces =
      withSamePhoto("  <markcard:same_photo pieces=\"0002/7.jpg  0003/9.jpg\"/>\n");
  // Two names in rising order, so the parent steps in the second are the one thing wrong. They
  // would lead out of the output directory.
  const std::string wayOut =
      withSamePhoto("  <markcard:same_photo pieces=\"0002/7.jpg 0003/../../x\"/>\n");
  const struct {
    const char* what;
    std::string text;
    ReportJournalError error;
    // The start of the part that is wrong, not the byte within it: 0 for the head, the record's
    // first byte for a record, and the line for a tail error.
    std::uint64_t errorOffset;
    std::uint64_t recordsBefore;
  } cases[] = {
      {"a text file", "hello\n", ReportJournalError::kNotAReport, 0, 0},
      {"a JPEG", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), ReportJournalError::kNotAReport, 0,
       0},
      {"another tool's DFXML",
       Changed(text, "xmlns:markcard=\"urn:x-jpegcarve:markcard:1\"", "xmlns:x=\"urn:other\""),
       ReportJournalError::kNotAReport, 0, 0},
      {"CR LF line ends", Changed(text, "?>\n", "?>\r\n"), ReportJournalError::kNotAReport, 0, 0},
      {"source size not a number", Changed(text, "image_size=\"3", "image_size=\"x3"),
       ReportJournalError::kBadHead, 0, 0},
      {"head element missing", Changed(text, "    <version>1.0.0</version>\n", ""),
       ReportJournalError::kBadHead, 0, 0},
      {"leading zero", Changed(text, "<filesize>1536", "<filesize>01536"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"number past 64 bits", Changed(text, "<filesize>1536", "<filesize>18446744073709551616"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"upper-case digest", Changed(text, "f0", "F0", secondRecord), ReportJournalError::kBadRecord,
       secondRecord, 1},
      {"short digest",
       Changed(text, "<hashdigest type=\"sha256\">f0", "<hashdigest type=\"sha256\">"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"an entity markcard does not write", Changed(text, "0003/", "0003&apos;/"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"a bare ampersand", Changed(text, "0003/", "0003&/"), ReportJournalError::kBadRecord,
       secondRecord, 1},
      {"a bare >", Changed(text, "0003/", "0003>/"), ReportJournalError::kBadRecord, secondRecord,
       1},
      {"exact bytes where the text needs none",
       Changed(text, "<filename>0003/", "<filename markcard:bytes_hex=\"30\">0003/"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"exact bytes that differ from the text",
       Changed(text, "bytes_hex=\"303030312f", "bytes_hex=\"303030322f"),
       ReportJournalError::kBadRecord, report.recordEnds[1], 2},
      {"fill other than zero", Changed(text, "fill=\"0\"", "fill=\"1\""),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"elements out of order",
       Changed(text, "    <filesize>1536</filesize>\n    <byte_runs>\n",
               "    <byte_runs>\n    <filesize>1536</filesize>\n"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"attributes out of their order",
       Changed(text, "file_offset=\"0\" img_offset=\"1048576\"",
               "img_offset=\"1048576\" file_offset=\"0\""),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"an attribute the element does not have",
       Changed(text, "fill=\"0\"/>", "fill=\"0\" other=\"1\"/>"), ReportJournalError::kBadRecord,
       secondRecord, 1},
      {"an element twice",
       Changed(text, "    <markcard:img_offset>1048576</markcard:img_offset>\n",
               "    <markcard:img_offset>1048576</markcard:img_offset>\n"
               "    <markcard:img_offset>1048576</markcard:img_offset>\n"),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"an element markcard does not write",
       Changed(text, "  </fileobject>\n",
               "    <markcard:colour>red</markcard:colour>\n  </fileobject>\n", secondRecord),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"a stray line between records",
       Changed(text, "  <fileobject>\n", "\n  <fileobject>\n", secondRecord),
       ReportJournalError::kBadRecord, secondRecord, 1},
      {"seconds in another form", Changed(text, "<utime>12.500000", "<utime>12.5"),
       ReportJournalError::kBadTail, report.tailStart, 3},
      {"resume count zero", zeroResumes, ReportJournalError::kBadTail,
       zeroResumes.find("  <markcard:resumed"), 3},
      {"tail lines out of order", endBeforeResumes, ReportJournalError::kBadTail,
       endBeforeResumes.find("  <markcard:resumed"), 3},
      {"a finished run that tells its pass ended", passEndedButFinished,
       ReportJournalError::kBadTail, passEndedButFinished.find("  <markcard:run_end"), 3},
      {"a reason for no join that markcard does not give", unknownWhy, ReportJournalError::kBadTail,
       unknownWhy.find("  <markcard:not_joined"), 3},
      {"a photo held by one piece alone", loneSamePhoto, ReportJournalError::kBadTail,
       loneSamePhoto.find("  <markcard:same_photo pieces=\"0002"), 3},
      {"the same photo's pieces unsorted", unsortedSamePhoto, ReportJournalError::kBadTail,
       unsortedSamePhoto.find("  <markcard:same_photo pieces=\"0003"), 3},
      {"one piece twice in a group", twiceInOneGroup, ReportJournalError::kBadTail,
       twiceInOneGroup.find("  <markcard:same_photo pieces=\"0002"), 3},
      {"groups of the same photo out of order", groupsOutOfOrder, ReportJournalError::kBadTail,
       groupsOutOfOrder.find("  <markcard:same_photo pieces=\"0001/10"), 3},
      {"an empty name among the same photo's pieces", twoSpaces, ReportJournalError::kBadTail,
       twoSpaces.find("  <markcard:same_photo pieces=\"0002"), 3},
      {"a same photo's piece outside DIR", wayOut, ReportJournalError::kBadTail,
       wayOut.find("  <markcard:same_photo pieces=\"0002"), 3},
      {"another end of run", pausedRun, ReportJournalError::kBadTail,
       pausedRun.find("  <markcard:run_end"), 3},
      {"text after the end", text + "\n", ReportJournalError::kTextAfterEnd, text.size(), 3},
      {"a second report after the first", text + text, ReportJournalError::kTextAfterEnd,
       text.size(), 3},
      {"zeros after the last record", text.substr(0, secondRecord) + std::string(4096, '\0'),
       ReportJournalError::kBadRecord, secondRecord, 1},
  };
  // Each text is read in all ten ways and must give the same error at the same offset. Some
  // changes are small: 18446744073709551616 is one past the largest 64-bit number, and 303030322f
  // spells 0002/ where the text has 0001/. That last one sits in the third record, so two records
  // come first.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    for (const ReadBack& read : ReadEveryWay(test.text)) {
      EXPECT_EQ(read.journal.error, test.error) << ReportJournalErrorText(read.journal.error);
      EXPECT_EQ(read.journal.errorOffset, test.errorOffset);
      EXPECT_EQ(read.records.size(), test.recordsBefore);
      // Only a whole report can have text after its end.
      EXPECT_EQ(read.journal.tailComplete, test.error == ReportJournalError::kTextAfterEnd);
    }
  }
}

// A part is held until its end is found, so its length needs a limit. The name alone has
// kMaxReportPartBytes characters, and the markup around it takes the record past the limit.
TEST(ReportJournalReader, StopsAtAPartLongerThanItHolds) {
  const std::string head = ReportHead(SampleRun());
  const std::string report =
      head + FileObjectRecord(OneRunPiece("0001/1.jpg", 1, 2)) +
      FileObjectRecord(OneRunPiece(std::string(kMaxReportPartBytes, 'n'), 1, 2));
  const ReadBack read = ReadWhole(report);
  EXPECT_EQ(read.journal.error, ReportJournalError::kPartTooLong);
  EXPECT_EQ(read.records.size(), 1u);
  // The kept length is the head and the first record, found by taking the long record's length off
  // the whole. What came before the fault stays usable.
  EXPECT_EQ(read.journal.keptLength,
            report.size() -
                FileObjectRecord(OneRunPiece(std::string(kMaxReportPartBytes, 'n'), 1, 2)).size());

  // A file of another kind fails as such at once, however long its first line.
  const ReadBack other = ReadWhole(std::string(2 * kMaxReportPartBytes, '<'));
  EXPECT_EQ(other.journal.error, ReportJournalError::kNotAReport);
}

// Whatever the reader takes without complaint, the writer writes to the
// byte: a changed report is either named wrong or reads as the report that
// its values write.
void ExpectOnlyWhatTheWriterWrites(const SampleReport& report) {
  // Characters with a meaning in the format: markup, digits, a letter that is no hex digit,
  // separators, a NUL and a byte that is not UTF-8. The array is of single characters, so the NUL
  // is one of them and ends nothing.
  const char replacements[] = {'<', '>', '0', '9', 'x', '"', ' ', '\n', '&', '\0', '\xff', '='};
  for (std::size_t at = 0; at < report.text.size(); ++at) {
    for (const char replacement : replacements) {
      if (report.text[at] == replacement) continue;
      std::string changed = report.text;
      changed[at] = replacement;
      // One whole reading per change. There are up to twelve for each byte of the report, so
      // reading in every way would multiply the time by ten.
      const ReadBack read = ReadWhole(changed);
      if (read.journal.error != ReportJournalError::kNone) continue;
      // A changed byte can make the report look cut off, which is no error. If that happens in the
      // head, nothing is kept, and both sides of the comparison are empty.
      std::string rewritten = read.journal.headComplete ? ReportHead(read.journal.run) : "";
      for (const PieceRecord& piece : read.records) rewritten += FileObjectRecord(piece);
      // Accepted text must be just what its values write. If a leading zero or a second spelling
      // got through, the rewritten report would differ here.
      ASSERT_EQ(rewritten, changed.substr(0, read.journal.keptLength))
          << "byte " << at << " made '" << replacement << "'";
      // An unfinished tail has no values to write, so it is compared just when it was read to its
      // end.
      if (read.journal.tailComplete) {
        ASSERT_EQ(ReportTail(read.journal.tail), changed.substr(read.journal.keptLength))
            << "byte " << at << " made '" << replacement << "'";
      }
    }
  }
}

TEST(ReportJournalReader, TakesOnlyWhatTheWriterWrites) {
  // The second run adds shape, format, parts and acquisition hashes to the head, so their bytes
  // are changed too.
  for (const RunDescription& run : {SampleRun(), EvidenceRun()}) {
    SCOPED_TRACE(run.sourcePath);
    ExpectOnlyWhatTheWriterWrites(ReportOfThreePieces(SampleTail(), run));
  }
}

}  // namespace
