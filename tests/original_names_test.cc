// The photos' original names: the strict match of file system records to
// photos, and the report's record of the name, written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/record_match.h"
#include "report/dfxml_report.h"
#include "report/report_journal.h"

namespace {

// The records lie at separate offsets, from 1114112 and 2 << 20 up to 6 << 20, so a test picks its
// situation by the start it gives to Photo. A record's fileSystem is an index into fileSystems:
// the first record belongs to the fat32 entry at 1048576, and those made from live to the ntfs
// entry at 0.
FileSystemRecords SampleRecords() {
  FileSystemRecords records;
  records.fileSystems = {{"fat32", 1048576, 1}, {"ntfs", 0, 0}};
  FileSystemRecord deleted;
  deleted.size = 5000;
  // The fat32 file system starts at 1048576 and the file 65536 bytes into it, so its first byte in
  // the source is 1114112. firstByte counts from the start of the source, not of the file system.
  deleted.firstByte = 1048576 + 65536;
  deleted.inode = 396407;
  deleted.mtime = 1579907513;
  deleted.crtime = 1579907500;
  deleted.deleted = true;
  // The folder brings its own trailing slash; joined to the name it gives the path
  // "DCIM/100CANON/IMG_1234.JPG" that the tests expect.
  records.Add(deleted, "DCIM/100CANON/", "IMG_1234.JPG");
  // The copy keeps the inode and both times of the deleted record, and so do all records derived
  // from it below. What tells them apart for a match is first byte, size and the deleted flag.
  FileSystemRecord live = deleted;
  live.firstByte = 2 << 20;
  live.size = 7000;
  live.deleted = false;
  live.fileSystem = 1;
  records.Add(live, "pic1/", "IMG_1235.JPG");
  // A file and its copy at the same bytes, as two file systems that share
  // them would record them.
  FileSystemRecord copy = live;
  copy.firstByte = 3 << 20;
  records.Add(copy, "a/", "x.jpg");
  records.Add(copy, "b/", "x.jpg");
  // A file moved to another folder: its old entry, deleted, still holds
  // its first cluster and size; and one moved twice.
  FileSystemRecord moved = live;
  moved.firstByte = 4 << 20;
  moved.deleted = true;
  records.Add(moved, "old/", "y.jpg");
  moved.deleted = false;
  records.Add(moved, "new/", "y.jpg");
  moved.firstByte = 5 << 20;
  moved.deleted = true;
  records.Add(moved, "first/", "z.jpg");
  records.Add(moved, "second/", "z.jpg");
  moved.deleted = false;
  records.Add(moved, "third/", "z.jpg");
  // Two deleted entries and no live one: either could be the photo's.
  moved.firstByte = 6 << 20;
  moved.deleted = true;
  records.Add(moved, "one/", "w.jpg");
  records.Add(moved, "two/", "w.jpg");
  return records;
}

// A complete photo in one piece: a single run covers it from start, and imageLength equals size.
// Tests of incomplete photos begin with this and spoil one field.
PieceRecord Photo(std::uint64_t start, std::uint64_t length) {
  PieceRecord piece;
  piece.filename = "0001/" + std::to_string(start) + ".jpg";
  piece.imgOffset = start;
  piece.size = length;
  piece.runs = {{0, start, length, false}};
  piece.imageLength = length;
  return piece;
}

// A fit needs both the exact first byte and the exact size; one byte off in either leaves the
// photo unnamed. Among the records that fit, a single live one wins over deleted ones. With no
// single winner the photo gets no name, only the number of records that fit, such as 2 at 3 << 20.
TEST(RecordMatch, NamesOnlyAPhotoARecordFitsToTheByte) {
  const RecordMatch match(SampleRecords());
  const struct {
    const char* what;
    PieceRecord piece;
    const char* path;  // nullptr: no name
    std::uint32_t fitting;
  } cases[] = {
      {"deleted, first byte and size", Photo(1048576 + 65536, 5000), "DCIM/100CANON/IMG_1234.JPG",
       0},
      {"live", Photo(2 << 20, 7000), "pic1/IMG_1235.JPG", 0},
      {"one byte longer", Photo(1048576 + 65536, 5001), nullptr, 0},
      {"one byte shorter", Photo(1048576 + 65536, 4999), nullptr, 0},
      {"a cluster later", Photo(1048576 + 65536 + 4096, 5000), nullptr, 0},
      {"a byte earlier", Photo(1048576 + 65535, 5000), nullptr, 0},
      {"two live records fit", Photo(3 << 20, 7000), nullptr, 2},
      {"a live record beside a deleted one", Photo(4 << 20, 7000), "new/y.jpg", 0},
      {"a live record beside two deleted ones", Photo(5 << 20, 7000), "third/z.jpg", 0},
      {"two deleted records and no live one", Photo(6 << 20, 7000), nullptr, 2},
      {"no record there", Photo(9 << 20, 7000), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PieceRecord piece = c.piece;
    match.Name(piece);
    EXPECT_EQ(piece.original.has_value(), c.path != nullptr);
    // The second condition keeps a missing name, already reported by the line above, from being
    // dereferenced.
    if (c.path != nullptr && piece.original) {
      EXPECT_EQ(piece.original->path, c.path);
    }
    // The count is 0 both for a named photo and for one with no record; it is set only when the
    // choice stays open.
    EXPECT_EQ(piece.originalsFitting, c.fitting);
  }
}

// Both photos have the start and size of the fat32 record, so only their state can refuse the
// name: the first is marked broken 3000 bytes in, the second has no known image length.
TEST(RecordMatch, APhotoThatIsNotCompleteTakesNoName) {
  const RecordMatch match(SampleRecords());
  PieceRecord broken = Photo(1048576 + 65536, 5000);
  broken.incomplete = IncompleteImage{"broken", 1048576 + 65536 + 3000, std::nullopt};
  match.Name(broken);
  EXPECT_FALSE(broken.original);
  PieceRecord withoutEnd = Photo(1048576 + 65536, 5000);
  withoutEnd.imageLength.reset();
  match.Name(withoutEnd);
  EXPECT_FALSE(withoutEnd.original);
}

TEST(RecordMatch, TheNameCarriesTheRecordAndItsFileSystem) {
  const RecordMatch match(SampleRecords());
  PieceRecord piece = Photo(1048576 + 65536, 5000);
  match.Name(piece);
  ASSERT_TRUE(piece.original);
  // The fields are given by position: path, size, inode, mtime, crtime, atime, deleted, then the
  // file system's name, offset and partition. The atime is 0 because the sample record sets none.
  const OriginalFile expected{"DCIM/100CANON/IMG_1234.JPG",
                              5000,
                              396407,
                              1579907513,
                              1579907500,
                              0,
                              true,
                              "fat32",
                              1048576,
                              1};
  EXPECT_EQ(*piece.original, expected);
}

// The table covers the leap day of 2000, the end of February in 2100, which has no leap day, the
// last second of a four-digit year, and a time before 1970, which is negative.
TEST(UtcTime, WritesAndReadsDfxmlTimes) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {1, "1970-01-01T00:00:01Z"},          {1579907513, "2020-01-24T23:11:53Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {315532800, "1980-01-01T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"}, {253402300799, "9999-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report_layout::UtcTimeText(c.seconds), c.text);
    EXPECT_EQ(report_layout::UtcTimeFromText(c.text), c.seconds) << c.text;
  }
  // The reader takes one exact form only: real dates, hours up to 23, a capital T, two-digit
  // fields, no sign and a final Z. Other spellings of the same moment are refused too.
  for (const char* wrong : {"2020-02-30T00:00:00Z", "2020-01-24T24:00:00Z", "2020-01-24 23:11:53Z",
                            "2020-01-24T23:11:53", "2020-1-24T23:11:53Z", "+020-01-24T23:11:53Z",
                            "2020-01-24T23:11:53+01:00", ""}) {
    EXPECT_FALSE(report_layout::UtcTimeFromText(wrong)) << wrong;
  }
}

// The reader hands over pieces through the callback, and Finish gives the verdict on the whole
// report. records is declared before the reader because the callback holds a reference to it.
std::vector<PieceRecord> ReadRecords(const std::string& report, ReportJournal* journal) {
  std::vector<PieceRecord> records;
  ReportJournalReader reader([&](const PieceRecord& piece) { records.push_back(piece); });
  reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
  *journal = reader.Finish();
  return records;
}

RunDescription SampleRun() {
  RunDescription run;
  run.program = "markcard";
  run.version = "1.0.0";
  run.commandLine = "markcard card.img out";
  run.startTime = "2026-12-24T06:26:51Z";
  run.sourcePath = "card.img";
  run.sourceSize = 1 << 30;
  run.shape = PieceShape{PieceType::kJpeg, false, true};
  return run;
}

// The start 1114112 is 1048576 + 65536, as in the sample records. The atime 1579824000 is midnight
// of the day of the mtime, since FAT keeps only a date for the last access.
PieceRecord NamedPhoto(std::string path) {
  PieceRecord piece = Photo(1114112, 5000);
  piece.original = OriginalFile{std::move(path), 5000, 396407,  1579907513, 1579907500,
                                1579824000,      true, "fat32", 1048576,    1};
  return piece;
}

TEST(OriginalNameRecord, ReadsBackAsWritten) {
  std::vector<std::pair<const char*, PieceRecord>> cases;
  cases.emplace_back("deleted, every time", NamedPhoto("DCIM/100CANON/IMG_1234.JPG"));
  {
    // Zero stands for a time or partition that is not known, and must come back as zero.
    PieceRecord live = NamedPhoto("pic1/IMG_1054.JPG");
    live.original->deleted = false;
    live.original->partition = 0;
    live.original->fileSystemOffset = 0;
    live.original->crtime = 0;
    live.original->atime = 0;
    live.original->fileSystem = "ext4";
    cases.emplace_back("live, no partition table, only a modification time", live);
  }
  {
    PieceRecord lowBits = NamedPhoto("DCIM/100CANON/_MG_1234.JPG");
    lowBits.original->clusterHighBitsLost = true;
    cases.emplace_back("a first cluster found from its low 16 bits", lowBits);
  }
  // Names from the medium may hold any bytes.
  cases.emplace_back("bytes that are not UTF-8", NamedPhoto("DCIM/\xff\xfe\xe5MG.JPG"));
  // XML 1.0 does not allow characters such as 0x01 and 0x1B, and its parsers turn a carriage
  // return and line feed into one line feed, so these bytes survive only if the writer encodes
  // them.
  cases.emplace_back("control characters", NamedPhoto("a\x01\x1b[2J\r\n.jpg"));
  // The text "&amp;" is part of the name here and must come back as those five characters, not as
  // a single ampersand.
  cases.emplace_back("markup", NamedPhoto("</filename></fileobject>&amp;<x>.jpg"));
  cases.emplace_back("dot dot", NamedPhoto("../../etc/passwd"));
  {
    PieceRecord ambiguous = Photo(3 << 20, 7000);
    ambiguous.originalsFitting = 2;
    cases.emplace_back("two records fit", ambiguous);
  }
  for (const auto& [what, piece] : cases) {
    SCOPED_TRACE(what);
    const std::string report = ReportHead(SampleRun()) + FileObjectRecord(piece);
    ReportJournal journal;
    const std::vector<PieceRecord> records = ReadRecords(report, &journal);
    ASSERT_EQ(journal.error, ReportJournalError::kNone) << report;
    ASSERT_EQ(records.size(), 1u);
    // The whole piece is compared, so a field lost or altered on the way through the report fails
    // the case.
    EXPECT_EQ(records[0], piece);
  }
}

// Replaces only the first occurrence. A text that is not found fails the test, so a change in the
// writer's layout cannot leave a case feeding an unaltered record.
std::string Changed(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case alters a record the writer made. The reader must report an error and also hand over no
// piece, so a damaged record is not half taken.
TEST(OriginalNameRecord, TakesOnlyWhatTheWriterWrites) {
  const std::string head = ReportHead(SampleRun());
  const std::string record = FileObjectRecord(NamedPhoto("DCIM/IMG_1.JPG"));
  // This record holds no name, only the count of 2. A count of 1 is refused below, since one
  // fitting record would have given the name itself.
  const std::string ambiguous = [] {
    PieceRecord piece = Photo(3 << 20, 7000);
    piece.originalsFitting = 2;
    return FileObjectRecord(piece);
  }();
  const struct {
    const char* what;
    std::string record;
  } cases[] = {
      {"alloc that says live for a deleted record", Changed(record, "<alloc>0", "<alloc>1")},
      {"another record kind", Changed(record, "record=\"deleted\"", "record=\"lost\"")},
      {"a file system that is no word", Changed(record, "\"fat32\"", "\"fat 32\"")},
      {"a time zone", Changed(record, "23:11:53Z", "23:11:53+01:00")},
      {"a day past the month's end", Changed(record, "2020-01-24T23", "2020-02-30T23")},
      {"partition zero", Changed(record, "<partition>1", "<partition>0")},
      {"times out of order", Changed(Changed(record, "<mtime>", "<atimeX>"), "<atime>", "<mtime>")},
      {"an empty path", Changed(record, "<filename>DCIM/IMG_1.JPG", "<filename>")},
      {"one record that fits called ambiguous", Changed(ambiguous, "records=\"2", "records=\"1")},
      {"the nested record not closed",
       Changed(record, "      </fileobject>\n    </markcard:original>\n", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReportJournal journal;
    const std::vector<PieceRecord> records = ReadRecords(head + c.record, &journal);
    EXPECT_TRUE(records.empty());
    EXPECT_NE(journal.error, ReportJournalError::kNone) << c.record;
  }
}

}  // namespace
