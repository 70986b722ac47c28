#include "report/record_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "report/element_reader.h"
#include "report/element_writer.h"
#include "report/layout_cursor.h"
#include "report/report_layout.h"

namespace {

namespace layout = report_layout;
using layout::Element;

// One element of a record: its name and attributes, and how it is written
// from, and read back into, what `Holder` holds. The elements of a record
// come in the order of its table, each at most once.
template <typename Holder>
struct Field {
  Element element;
  // Writes the rest of the element after its opening; false where `holder`
  // has nothing for it, and the element is left out.
  bool (*write)(ElementWriter&, const Holder&);
  // Reads the rest of it; false where a value is not one the writer writes.
  bool (*read)(ElementReader&, Holder&);
  // Whether every record holds the element.
  bool required;
};

template <typename Holder, std::size_t kCount>
void WriteFields(std::string& out, std::string_view indent, const Field<Holder> (&fields)[kCount],
                 const Holder& holder) {
  for (const Field<Holder>& field : fields) {
    const std::size_t start = out.size();
    ElementWriter element(out, indent, field.element);
    if (!field.write(element, holder)) out.resize(start);
  }
}

template <typename Holder, std::size_t kCount>
bool ReadFields(LayoutCursor& cursor, std::string_view indent,
                const Field<Holder> (&fields)[kCount], Holder& holder) {
  for (const Field<Holder>& field : fields) {
    if (!ElementReader::Ahead(cursor, indent, field.element)) {
      if (field.required) return false;
      continue;
    }
    ElementReader element(cursor, indent, field.element);
    if (!field.read(element, holder) || !cursor.Ok()) return false;
  }
  return cursor.Ok();
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool FitsUint32(std::uint64_t value) { return value <= std::numeric_limits<std::uint32_t>::max(); }

// The file system record that names a photo, as a fileobject of DFXML's
// own inside the project's element: its path, partition, size, whether it
// was deleted, its address and times, in the schema's order.

bool WritePath(ElementWriter& element, const OriginalFile& original) {
  element.EndWithText(original.path);
  return true;
}
bool ReadPath(ElementReader& element, OriginalFile& original) {
  original.path = element.EndWithText();
  return !original.path.empty();
}

// Partitions count from 1; a source without a partition table has none.
bool WritePartition(ElementWriter& element, const OriginalFile& original) {
  if (original.partition == 0) return false;
  element.EndWithNumber(original.partition);
  return true;
}
bool ReadPartition(ElementReader& element, OriginalFile& original) {
  const std::uint64_t partition = element.EndWithNumber();
  original.partition = static_cast<std::uint32_t>(partition);
  return partition > 0 && FitsUint32(partition);
}

bool WriteFileSize(ElementWriter& element, const OriginalFile& original) {
  element.EndWithNumber(original.size);
  return true;
}
bool ReadFileSize(ElementReader& element, OriginalFile& original) {
  original.size = element.EndWithNumber();
  return true;
}

// DFXML's alloc is 1 for a live file, 0 for a deleted one; the record
// attribute of the element around it says the same.
bool WriteAlloc(ElementWriter& element, const OriginalFile& original) {
  element.EndWithNumber(original.deleted ? 0 : 1);
  return true;
}
bool ReadAlloc(ElementReader& element, OriginalFile& original) {
  return element.EndWithNumber() == (original.deleted ? 0 : 1);
}

bool WriteInode(ElementWriter& element, const OriginalFile& original) {
  element.EndWithNumber(original.inode);
  return true;
}
bool ReadInode(ElementReader& element, OriginalFile& original) {
  original.inode = element.EndWithNumber();
  return true;
}

// A time is left out where the file system keeps none (0).
bool WriteTime(ElementWriter& element, std::int64_t seconds) {
  if (seconds == 0) return false;
  element.EndWithText(layout::UtcTimeText(seconds));
  return true;
}
bool ReadTime(ElementReader& element, std::int64_t& seconds) {
  const std::optional<std::int64_t> time = layout::UtcTimeFromText(element.EndWithText());
  seconds = time.value_or(0);
  return seconds != 0;
}
bool WriteMtime(ElementWriter& e, const OriginalFile& original) {
  return WriteTime(e, original.mtime);
}
bool ReadMtime(ElementReader& e, OriginalFile& original) { return ReadTime(e, original.mtime); }
bool WriteAtime(ElementWriter& e, const OriginalFile& original) {
  return WriteTime(e, original.atime);
}
bool ReadAtime(ElementReader& e, OriginalFile& original) { return ReadTime(e, original.atime); }
bool WriteCrtime(ElementWriter& e, const OriginalFile& original) {
  return WriteTime(e, original.crtime);
}
bool ReadCrtime(ElementReader& e, OriginalFile& original) { return ReadTime(e, original.crtime); }

const Field<OriginalFile> kOriginalFields[] = {
    {{"filename"}, WritePath, ReadPath, true},
    {{"partition"}, WritePartition, ReadPartition, false},
    {{"filesize"}, WriteFileSize, ReadFileSize, true},
    {{"alloc"}, WriteAlloc, ReadAlloc, true},
    {{"inode"}, WriteInode, ReadInode, true},
    {{"mtime"}, WriteMtime, ReadMtime, false},
    {{"atime"}, WriteAtime, ReadAtime, false},
    {{"crtime"}, WriteCrtime, ReadCrtime, false},
};

// The elements of a piece's record.

bool WriteFilename(ElementWriter& element, const PieceRecord& piece) {
  element.EndWithText(piece.filename);
  return true;
}
bool ReadFilename(ElementReader& element, PieceRecord& piece) {
  piece.filename = element.EndWithText();
  return true;
}

bool WriteSize(ElementWriter& element, const PieceRecord& piece) {
  element.EndWithNumber(piece.size);
  return true;
}
bool ReadSize(ElementReader& element, PieceRecord& piece) {
  piece.size = element.EndWithNumber();
  return true;
}

// DFXML's fill names the byte a run holds instead of image bytes.
constexpr Element kByteRun{"byte_run", {"file_offset", "img_offset", "len", "fill"}};

bool WriteByteRuns(ElementWriter& element, const PieceRecord& piece) {
  element.OpenChildren();
  for (const ByteRun& run : piece.runs) {
    ElementWriter line = element.Child(kByteRun);
    line.Number(run.fileOffset);
    line.Number(run.imgOffset);
    line.Number(run.length);
    line.OptionalWord(run.zeroFill, "0");
    line.EndEmpty();
  }
  element.CloseChildren();
  return true;
}
bool ReadByteRuns(ElementReader& element, PieceRecord& piece) {
  element.OpenChildren();
  while (ElementReader::Ahead(element.Cursor(), element.ChildIndent(), kByteRun)) {
    ElementReader line(element.Cursor(), element.ChildIndent(), kByteRun);
    ByteRun run;
    run.fileOffset = line.Number();
    run.imgOffset = line.Number();
    run.length = line.Number();
    run.zeroFill = line.OptionalWord("0");
    line.EndEmpty();
    piece.runs.push_back(run);
  }
  element.CloseChildren();
  return true;
}

constexpr std::string_view kDigestType = "sha256";

bool WriteDigest(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.sha256) return false;
  element.Word(kDigestType);
  element.EndWithHex(*piece.sha256);
  return true;
}
bool ReadDigest(ElementReader& element, PieceRecord& piece) {
  if (element.Word() != kDigestType) return false;
  Sha256Digest digest{};
  element.EndWithHex(digest);
  piece.sha256 = digest;
  return true;
}

bool WriteImgOffset(ElementWriter& element, const PieceRecord& piece) {
  element.EndWithNumber(piece.imgOffset);
  return true;
}
bool ReadImgOffset(ElementReader& element, PieceRecord& piece) {
  piece.imgOffset = element.EndWithNumber();
  return true;
}

bool WriteImageLength(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.imageLength) return false;
  element.EndWithNumber(*piece.imageLength);
  return true;
}
bool ReadImageLength(ElementReader& element, PieceRecord& piece) {
  piece.imageLength = element.EndWithNumber();
  return true;
}

// Either the count of images the index lists after the first, or
// index="unsound".
constexpr std::string_view kUnsoundIndex = "unsound";

bool WriteMultiPicture(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.multiPicture) return false;
  const MultiPictureNote& note = *piece.multiPicture;
  element.OptionalNumber(note.sound ? std::optional(note.images) : std::nullopt);
  element.OptionalWord(!note.sound, kUnsoundIndex);
  element.EndEmpty();
  return true;
}
bool ReadMultiPicture(ElementReader& element, PieceRecord& piece) {
  const std::optional<std::uint64_t> images = element.OptionalNumber();
  const bool unsound = !images && element.OptionalWord(kUnsoundIndex);
  element.EndEmpty();
  piece.multiPicture = MultiPictureNote{images.has_value(), images.value_or(0)};
  return images || unsound;
}

// The reason is one of the rule's own words, never outside text.
bool WriteIncomplete(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.incomplete) return false;
  element.Word(piece.incomplete->reason);
  element.Number(piece.incomplete->offset);
  element.OptionalNumber(piece.incomplete->startsLookedForFrom);
  element.EndEmpty();
  return true;
}
bool ReadIncomplete(ElementReader& element, PieceRecord& piece) {
  IncompleteImage incomplete;
  incomplete.reason = element.Word();
  incomplete.offset = element.Number();
  incomplete.startsLookedForFrom = element.OptionalNumber();
  element.EndEmpty();
  piece.incomplete = incomplete;
  return IsOneOf(incomplete.reason, {"broken", "next-start", "source-end"});
}

// One of the rule's own words.
bool WriteJudged(ElementWriter& element, const PieceRecord& piece) {
  if (piece.judged.empty()) return false;
  element.Word(piece.judged);
  element.EndEmpty();
  return true;
}
bool ReadJudged(ElementReader& element, PieceRecord& piece) {
  piece.judged = element.Word();
  element.EndEmpty();
  return IsOneOf(piece.judged, {"decoded", "structure"});
}

// Where a join's fragments came from, when not from the search.
constexpr std::string_view kFromRecord = "file-system-record";
constexpr std::string_view kFromBlockLists = "block-lists";

std::string_view JoinSourceWord(JoinSource source) {
  return source == JoinSource::kFileSystemRecord ? kFromRecord : kFromBlockLists;
}

// The piece replaced is an incomplete one, named by the run (folder number
// and digits), and the file system's name is a word: no markup needed.
bool WriteReassembled(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.replaces) return false;
  element.Word(*piece.replaces);
  element.Number(piece.clusterSize);
  element.Word(piece.clusterSizeFrom);
  element.OptionalWord(piece.joinedFrom != JoinSource::kSearch, JoinSourceWord(piece.joinedFrom));
  element.EndEmpty();
  return true;
}
bool ReadReassembled(ElementReader& element, PieceRecord& piece) {
  piece.replaces = std::string(element.Word());
  const std::uint64_t clusterSize = element.Number();
  piece.clusterSize = static_cast<std::uint32_t>(clusterSize);
  piece.clusterSizeFrom = element.Word();
  const std::optional<std::string_view> from = element.OptionalWord();
  piece.joinedFrom = !from                    ? JoinSource::kSearch
                     : *from == kFromRecord     ? JoinSource::kFileSystemRecord
                     : *from == kFromBlockLists ? JoinSource::kBlockLists
                                                : JoinSource::kSearch;
  element.EndEmpty();
  return !piece.replaces->empty() && FitsUint32(clusterSize) && IsWord(piece.clusterSizeFrom) &&
         (!from || piece.joinedFrom != JoinSource::kSearch);
}

bool WriteFalseStartsBefore(ElementWriter& element, const PieceRecord& piece) {
  if (piece.falseStartsBefore == 0) return false;
  element.EndWithNumber(piece.falseStartsBefore);
  return true;
}
bool ReadFalseStartsBefore(ElementReader& element, PieceRecord& piece) {
  piece.falseStartsBefore = element.EndWithNumber();
  return piece.falseStartsBefore > 0;
}

// Where more than one file system record fits the photo: how many, and no
// name.
bool WriteOriginalsFitting(ElementWriter& element, const PieceRecord& piece) {
  if (piece.originalsFitting < 2) return false;
  element.Number(piece.originalsFitting);
  element.EndEmpty();
  return true;
}
bool ReadOriginalsFitting(ElementReader& element, PieceRecord& piece) {
  const std::uint64_t fitting = element.Number();
  element.EndEmpty();
  piece.originalsFitting = static_cast<std::uint32_t>(fitting);
  return fitting >= 2 && FitsUint32(fitting);
}

// The name a photo's Exif data gave it: letters, digits and . _ - alone.
bool WriteExifName(ElementWriter& element, const PieceRecord& piece) {
  if (piece.exifName.empty()) return false;
  element.EndWithText(piece.exifName);
  return true;
}
bool ReadExifName(ElementReader& element, PieceRecord& piece) {
  piece.exifName = element.EndWithText();
  return !piece.exifName.empty() &&
         std::all_of(piece.exifName.begin(), piece.exifName.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == '.' || c == '_' || c == '-';
         });
}

// The file system's name is libtsk's, a word of letters and digits. A
// deleted FAT32 entry that lost the high bits of its first cluster says so.
constexpr Element kOriginalFileObject{"fileobject"};
constexpr std::string_view kDeletedRecord = "deleted";
constexpr std::string_view kLiveRecord = "live";
constexpr std::string_view kLowBitsOnly = "low_16_bits";

bool WriteOriginal(ElementWriter& element, const PieceRecord& piece) {
  if (!piece.original) return false;
  const OriginalFile& original = *piece.original;
  element.Word(original.deleted ? kDeletedRecord : kLiveRecord);
  element.Word(original.fileSystem);
  element.Number(original.fileSystemOffset);
  element.OptionalWord(original.clusterHighBitsLost, kLowBitsOnly);
  element.OpenChildren();
  ElementWriter fileObject = element.Child(kOriginalFileObject);
  fileObject.OpenChildren();
  WriteFields(fileObject.Out(), fileObject.ChildIndent(), kOriginalFields, original);
  fileObject.CloseChildren();
  element.CloseChildren();
  return true;
}
bool ReadOriginal(ElementReader& element, PieceRecord& piece) {
  OriginalFile original;
  const std::string_view record = element.Word();
  original.deleted = record == kDeletedRecord;
  original.fileSystem = element.Word();
  original.fileSystemOffset = element.Number();
  original.clusterHighBitsLost = element.OptionalWord(kLowBitsOnly);
  element.OpenChildren();
  ElementReader fileObject(element.Cursor(), element.ChildIndent(), kOriginalFileObject);
  fileObject.OpenChildren();
  const bool fieldsRead =
      ReadFields(element.Cursor(), fileObject.ChildIndent(), kOriginalFields, original);
  fileObject.CloseChildren();
  element.CloseChildren();
  const bool fits = fieldsRead && (original.deleted || record == kLiveRecord) &&
                    IsWord(original.fileSystem) && piece.originalsFitting == 0;
  piece.original = std::move(original);
  return fits;
}

// The schema takes the project's own elements only after the hash digests.
const Field<PieceRecord> kRecordFields[] = {
    {{"filename"}, WriteFilename, ReadFilename, true},
    {{"filesize"}, WriteSize, ReadSize, true},
    {{"byte_runs"}, WriteByteRuns, ReadByteRuns, true},
    {{"hashdigest", {"type"}}, WriteDigest, ReadDigest, false},
    {{"markcard:img_offset"}, WriteImgOffset, ReadImgOffset, true},
    {{"markcard:image_length"}, WriteImageLength, ReadImageLength, false},
    {{"markcard:multi_picture", {"images", "index"}}, WriteMultiPicture, ReadMultiPicture, false},
    {{"markcard:incomplete", {"reason", "offset", "starts_looked_for_from"}},
     WriteIncomplete,
     ReadIncomplete,
     false},
    {{"markcard:judged", {"rule"}}, WriteJudged, ReadJudged, false},
    {{"markcard:reassembled", {"replaces", "cluster_size", "cluster_size_from", "from"}},
     WriteReassembled,
     ReadReassembled,
     false},
    {{"markcard:false_starts_before"}, WriteFalseStartsBefore, ReadFalseStartsBefore, false},
    {{"markcard:original_ambiguous", {"records"}},
     WriteOriginalsFitting,
     ReadOriginalsFitting,
     false},
    {{"markcard:original", {"record", "file_system", "file_system_offset", "first_cluster"}},
     WriteOriginal,
     ReadOriginal,
     false},
    {{"markcard:exif_name"}, WriteExifName, ReadExifName, false},
};

// Records sit one step inside the document.
constexpr std::string_view kRecordIndent = "  ";
constexpr Element kRecord{"fileobject"};

}  // namespace

void AppendPieceRecord(std::string& out, const PieceRecord& piece) {
  ElementWriter record(out, kRecordIndent, kRecord);
  record.OpenChildren();
  WriteFields(out, record.ChildIndent(), kRecordFields, piece);
  record.CloseChildren();
}

bool ReadPieceRecord(std::string_view lines, PieceRecord& piece) {
  LayoutCursor cursor(lines);
  ElementReader record(cursor, kRecordIndent, kRecord);
  record.OpenChildren();
  if (!ReadFields(cursor, record.ChildIndent(), kRecordFields, piece)) return false;
  record.CloseChildren();
  return cursor.Done();
}
