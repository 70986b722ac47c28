/*
 * Reads a report back from chunks of bytes and judges whether its records and tail could belong to
 * a source of a given size. Feed gathers bytes in pending_ and LineEnded has a part parsed once
 * its closing line is there; a parser that succeeds calls PartRead, which empties pending_, moves
 * partStart_ on and names the next part. The path runs from the head through the records and
 * rusage to the tail lines, and the first error ends it. RecordPlacement keeps a count and the
 * last piece of the pass between calls, so it needs the records in report order.
 */
#include "report/report_journal.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "common/piece_folders.h"
#include "report/element_reader.h"
#include "report/layout_cursor.h"
#include "report/record_layout.h"

namespace {

namespace layout = report_layout;

// Compares only as far as the shorter text goes, so it holds while an opening is still arriving
// and after it has gone by: "  <fi" fits "  <fileobject>", and so does that line with more text
// behind it.
bool IsPrefixOf(std::string_view part, std::string_view whole) {
  const std::size_t common = std::min(part.size(), whole.size());
  return part.substr(0, common) == whole.substr(0, common);
}

// The names of a list that the writer joins with single spaces.
std::vector<std::string> PieceNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t space = list.find(' ', from);
    // Without a further space the length is larger than what is left, and substr stops at the end,
    // so the last name is taken whole. An empty list or two spaces in a row give an empty name,
    // which is left for SamePhotoGroupFits to judge.
    names.emplace_back(list.substr(from, space - from));
    if (space == std::string_view::npos) return names;
    from = space + 1;
  }
}

// A group of pieces that hold the same photo, as the writer writes one
// after `earlier`: two pieces or more, each a name a piece folder holds,
// sorted and none twice, its first piece after the first of the group
// before.
bool SamePhotoGroupFits(const std::vector<std::string>& group,
                        const std::vector<std::vector<std::string>>& earlier, PieceLayout layout) {
  if (group.size() < 2) return false;
  for (std::size_t at = 0; at < group.size(); ++at) {
    if (!IsPieceNameInDir(group[at], layout)) return false;
    if (at > 0 && !(group[at - 1] < group[at])) return false;
  }
  // The last group is enough to compare with, since each group was held against the one before it
  // when it was added.
  return earlier.empty() || earlier.back().front() < group.front();
}

// Built once, on first use, because OpeningFits needs it again for each stretch of head bytes.
const std::string& HeadOpening() {
  static const std::string opening = layout::HeadOpening();
  return opening;
}

}  // namespace

std::string_view ReportJournalErrorText(ReportJournalError error) {
  switch (error) {
    case ReportJournalError::kNone:
      return "no error";
    case ReportJournalError::kNotAReport:
      return "not a markcard report";
    case ReportJournalError::kBadHead:
      return "the head of the report is not as markcard writes it";
    case ReportJournalError::kBadRecord:
      return "a piece record is not as markcard writes it";
    case ReportJournalError::kBadTail:
      return "the end of the report is not as markcard writes it";
    case ReportJournalError::kPartTooLong:
      return "a part of the report is longer than markcard writes one";
    case ReportJournalError::kTextAfterEnd:
      return "text after the end of the report";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown error";
}

// Takes the bytes line by line. A line cut by the end of a chunk stays in pending_ and the next
// call goes on with it, so it does not matter where the chunks split. Once an error is set,
// further calls change nothing.
void ReportJournalReader::Feed(std::span<const std::uint8_t> bytes) {
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!rest.empty() && journal_.error == ReportJournalError::kNone) {
    if (part_ == Part::kEnded) {
      Fail(ReportJournalError::kTextAfterEnd);
      return;
    }
    const std::size_t lineEnd = rest.find('\n');
    const std::size_t take = lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1;
    // Tested before appending, so pending_ never outgrows the limit and the subtraction below
    // cannot wrap. With room for 10 bytes and a line of 25, 10 are added and the part fails.
    if (pending_.size() + take > kMaxReportPartBytes) {
      pending_.append(rest.substr(0, kMaxReportPartBytes - pending_.size()));
      // Judged with the bytes that still fitted: a part that began rightly is too long, while a
      // large file of another kind without line ends is still told as kNotAReport.
      Fail(OpeningFits()          ? ReportJournalError::kPartTooLong
           : part_ == Part::kHead ? ReportJournalError::kNotAReport
                                  : ReportJournalError::kBadRecord);
      return;
    }
    pending_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (!OpeningFits()) {
      Fail(part_ == Part::kHead ? ReportJournalError::kNotAReport : ReportJournalError::kBadRecord);
      return;
    }
    if (pending_.back() == '\n') LineEnded();
  }
}

// The parsers write into journal_ as they go, so a part that failed or broke off leaves
// half-filled values, which are reset here. The error, recordCount and keptLength stay. Call it
// after the last Feed, since it clears a tail that is still being read.
const ReportJournal& ReportJournalReader::Finish() {
  if (!journal_.tailComplete) journal_.tail = RunTail{};
  if (!journal_.headComplete) journal_.run = RunDescription{};
  return journal_;
}

// Whether the bytes so far can still be the start of what the writer
// writes here, so that a file of another kind fails at once, however long.
bool ReportJournalReader::OpeningFits() const {
  switch (part_) {
    case Part::kHead:
      return IsPrefixOf(pending_, HeadOpening());
    case Part::kBody:
      return IsPrefixOf(pending_, layout::kRecordStart) ||
             IsPrefixOf(pending_, layout::kUsageStart);
    default:
      return true;
  }
}

// Runs when pending_ ends in a newline. pending_ holds everything since the part began, not the
// last line alone, so a closing line is looked for at the end of the text.
void ReportJournalReader::LineEnded() {
  const std::string_view text = pending_;
  switch (part_) {
    case Part::kHead:
      if (text.ends_with(layout::kHeadEnd)) ParseHead();
      return;
    // PartRead is not called here: the opening line stays in pending_, where ParseUsage expects
    // it, and partStart_ stays at the first byte of the record.
    case Part::kBody:
      // OpeningFits let only these two lines through.
      part_ = text == layout::kRecordStart ? Part::kRecord : Part::kUsage;
      return;
    case Part::kRecord:
      // The line alone, not the nested record of a photo's original file,
      // whose end is indented further.
      if (text.ends_with(layout::kRecordEnd) &&
          text[text.size() - layout::kRecordEnd.size() - 1] == '\n') {
        ParseRecord();
      }
      return;
    case Part::kUsage:
      if (text.ends_with(layout::kUsageEnd)) ParseUsage();
      return;
    case Part::kTailLine:
      ParseTailLine();
      return;
    case Part::kEnded:
      return;
  }
}

// Call it when the parser is done with pending_, which is emptied here. partStart_ becomes the
// offset of the byte after the part: a head of 900 bytes and a record of 400 take it to 900 and
// then to 1300.
void ReportJournalReader::PartRead(Part next) {
  partStart_ += pending_.size();
  pending_.clear();
  part_ = next;
}

// The offset is the start of the part, not of the byte that did not match. Setting the error is
// also what ends the loop in Feed.
void ReportJournalReader::Fail(ReportJournalError error) {
  journal_.error = error;
  journal_.errorOffset = partStart_;
}

// Reads the whole head in the writer's fixed order. The literals are not tested one by one; Done()
// at the end decides for all of them.
void ReportJournalReader::ParseHead() {
  LayoutCursor cursor(pending_);
  RunDescription& run = journal_.run;
  cursor.Literal(HeadOpening());
  // A head without this attribute leaves run.shape unset, and Layout() then answers kNumbered.
  if (cursor.TakeIf(" markcard:piece_type=\"")) {
    PieceShape shape;
    const std::optional<PieceType> type = PieceTypeOfWord(cursor.Until('"'));
    if (!type) return Fail(ReportJournalError::kBadHead);
    shape.type = *type;
    // Each literal here begins with the quote that closes the value before it, so the last value
    // needs a closing quote of its own below. Without a layout attribute, shape.layout keeps its
    // initial value.
    shape.trim = cursor.TakeIf("\" markcard:trim=\"yes");
    if (!shape.trim) cursor.Literal("\" markcard:trim=\"no");
    shape.digests = cursor.TakeIf("\" markcard:digests=\"sha256");
    if (!shape.digests) cursor.Literal("\" markcard:digests=\"none");
    if (cursor.TakeIf("\" markcard:layout=\"folders")) shape.layout = PieceLayout::kFolders;
    cursor.Literal("\"");
    run.shape = shape;
  }
  cursor.Literal(">\n");
  run.program = ReadTextLine(cursor, "    ", "program");
  run.version = ReadTextLine(cursor, "    ", "version");
  cursor.Literal("    <execution_environment>\n");
  run.commandLine = ReadTextLine(cursor, "      ", "command_line");
  run.startTime = ReadTextLine(cursor, "      ", "start_time");
  cursor.Literal("    </execution_environment>\n  </creator>\n  <source markcard:image_size=\"");
  run.sourceSize = cursor.Number();
  cursor.Literal("\"");
  // The attributes the writer writes, in its order: the image's format, then
  // its hashes; each name and value a word of letters and digits.
  while (cursor.TakeIf(" ")) {
    const std::string name(cursor.Until('='));
    cursor.Literal("=\"");
    const std::string value(cursor.Until('"'));
    cursor.Literal("\"");
    const bool isFormat = name == layout::kImageFormatAttribute;
    const bool isHash =
        name.starts_with(layout::kAcquiredHashAttribute) &&
        IsWord(std::string_view(name).substr(layout::kAcquiredHashAttribute.size()));
    const bool isSample = name == layout::kSampleDigestAttribute;
    // Keeps the order of the attributes: a format comes once and before the hashes, and nothing
    // follows the sample digest. A hash is stored under the rest of its name, so
    // markcard:acquired_md5 becomes md5.
    if (!IsWord(value) || (!isFormat && !isHash && !isSample) || !run.sampleDigest.empty() ||
        (isFormat && (!run.media.format.empty() || !run.media.acquisitionHashes.empty()))) {
      return Fail(ReportJournalError::kBadHead);
    }
    if (isSample) {
      run.sampleDigest = value;
    } else if (isFormat) {
      run.media.format = value;
    } else {
      run.media.acquisitionHashes.push_back(
          {name.substr(layout::kAcquiredHashAttribute.size()), value});
    }
  }
  cursor.Literal(">\n");
  run.sourcePath = ReadTextLine(cursor, "    ", "image_filename");
  // Matched without the closing bracket, because a text element may carry kExactBytesAttribute
  // after its name.
  while (cursor.StartsWith("    <image_filename")) {
    run.media.parts.push_back(ReadTextLine(cursor, "    ", "image_filename"));
  }
  cursor.Literal(layout::kHeadEnd);
  if (!cursor.Done()) return Fail(ReportJournalError::kBadHead);
  journal_.headComplete = true;
  // Has to come before keptLength is set: only now is partStart_ the length of the head.
  PartRead(Part::kBody);
  journal_.keptLength = partStart_;
}

void ReportJournalReader::ParseRecord() {
  PieceRecord piece;
  if (!ReadPieceRecord(pending_, piece)) return Fail(ReportJournalError::kBadRecord);
  // partStart_ is still the record's first byte here; PartRead turns it into the byte after the
  // closing line, which is the record's end and the new kept length.
  lastRecordOffset_ = partStart_;
  PartRead(Part::kBody);
  lastRecordEnd_ = partStart_;
  journal_.keptLength = partStart_;
  ++journal_.recordCount;
  // Comes last, so that a handler that asks for LastRecordOffset or LastRecordEnd gets the place
  // of the record it was just given.
  if (onRecord_) onRecord_(piece);
}

// Fills journal_.tail before the tail is known to be complete; Finish drops these values if the
// end of the document does not come.
void ReportJournalReader::ParseUsage() {
  LayoutCursor cursor(pending_);
  ProcessUsage& usage = journal_.tail.usage;
  cursor.Literal(layout::kUsageStart);
  usage.userSeconds = ReadSecondsLine(cursor, "    ", "utime");
  usage.systemSeconds = ReadSecondsLine(cursor, "    ", "stime");
  usage.maxResidentKiB = ReadNumberLine(cursor, "    ", "maxrss");
  usage.minorFaults = ReadNumberLine(cursor, "    ", "minflt");
  usage.majorFaults = ReadNumberLine(cursor, "    ", "majflt");
  usage.swaps = ReadNumberLine(cursor, "    ", "nswap");
  usage.blockInputs = ReadNumberLine(cursor, "    ", "inblock");
  usage.blockOutputs = ReadNumberLine(cursor, "    ", "oublock");
  journal_.tail.elapsedSeconds = ReadSecondsLine(cursor, "    ", "clocktime");
  cursor.Literal(layout::kUsageEnd);
  if (!cursor.Done()) return Fail(ReportJournalError::kBadTail);
  // From here on each line is a part of its own, so an error in the tail is placed at its line.
  PartRead(Part::kTailLine);
  tailStage_ = TailStage::kBytesRead;
}

// The tail after rusage, one line at a time in a fixed order: the bytes
// read, each unreadable range, the resume count if any and the name the
// resumed run knew its source by, how the run ended,
// and the end of the document.
void ReportJournalReader::ParseTailLine() {
  LayoutCursor cursor(pending_);
  RunTail& tail = journal_.tail;
  // A case that breaks without setting tailStage_ keeps the stage, so more lines of that stage may
  // follow.
  switch (tailStage_) {
    case TailStage::kBytesRead:
      tail.bytesRead = ReadNumberLine(cursor, "  ", "markcard:bytes_read");
      tailStage_ = TailStage::kRanges;
      break;
    case TailStage::kRanges:
      // Taken only while no unreadable range has been read; after one, the line matches nothing
      // below and ends as kBadTail.
      if (!tail.falseStarts && tail.unreadable.empty() &&
          cursor.TakeIf("  <markcard:false_starts>")) {
        tail.falseStarts = cursor.Number();
        cursor.Close("markcard:false_starts");
        break;
      }
      if (cursor.TakeIf("  <markcard:unreadable offset=\"")) {
        UnreadableRange range;
        range.offset = cursor.Number();
        cursor.Literal("\" length=\"");
        range.length = cursor.Number();
        cursor.Literal("\"/>\n");
        tail.unreadable.push_back(range);
        break;
      }
      if (cursor.TakeIf("  <markcard:ambiguous_join piece=\"")) {
        AmbiguousJoin join;
        join.piece = std::string(cursor.Until('"'));
        cursor.Literal("\" candidates=\"");
        // Reads at least one candidate, so an empty list does not pass as a join without
        // candidates.
        do {
          join.candidates.push_back(cursor.Number());
        } while (cursor.TakeIf(" "));
        cursor.Literal("\"/>\n");
        if (join.piece.empty()) return Fail(ReportJournalError::kBadTail);
        tail.ambiguousJoins.push_back(std::move(join));
        break;
      }
      if (cursor.TakeIf("  <markcard:not_searched piece=\"")) {
        std::string piece(cursor.Until('"'));
        cursor.Literal("\"/>\n");
        if (piece.empty()) return Fail(ReportJournalError::kBadTail);
        tail.notSearched.push_back(std::move(piece));
        break;
      }
      if (cursor.TakeIf("  <markcard:not_joined piece=\"")) {
        UnjoinedPhoto photo;
        photo.piece = std::string(cursor.Until('"'));
        cursor.Literal("\" why=\"");
        // A word outside this list leaves photo.why empty, which the check below turns into
        // kBadTail.
        for (std::string_view why : {"coding-not-followed", "no-continuation", "none-proven",
                                     "too-many-fragments"}) {
          if (cursor.TakeIf(why)) photo.why = why;
        }
        cursor.Literal("\"/>\n");
        if (photo.piece.empty() || photo.why.empty()) return Fail(ReportJournalError::kBadTail);
        tail.unjoined.push_back(std::move(photo));
        break;
      }
      if (cursor.TakeIf("  <markcard:same_photo>")) {
        std::vector<std::string> group;
        while (cursor.StartsWith("<markcard:piece>")) {
          group.push_back(ReadInlineText(cursor, "markcard:piece"));
        }
        cursor.Literal("</markcard:same_photo>\n");
        if (!SamePhotoGroupFits(group, tail.samePhotos, Layout())) {
          return Fail(ReportJournalError::kBadTail);
        }
        tail.samePhotos.push_back(std::move(group));
        break;
      }
      // As runs wrote it while every piece had a drawn name.
      if (cursor.TakeIf("  <markcard:same_photo pieces=\"")) {
        std::vector<std::string> group = PieceNames(cursor.Until('"'));
        cursor.Literal("\"/>\n");
        // Both written forms add to the same list, so the order of the groups is kept across them
        // too.
        if (!SamePhotoGroupFits(group, tail.samePhotos, Layout())) {
          return Fail(ReportJournalError::kBadTail);
        }
        tail.samePhotos.push_back(std::move(group));
        break;
      }
      if (!tail.passEnded && cursor.TakeIf("  <markcard:pass_ended/>\n")) {
        tail.passEnded = true;
        break;
      }
      if (cursor.TakeIf("  <markcard:resumed count=\"")) {
        const std::uint64_t count = cursor.Number();
        // Reports of earlier versions give no offset.
        if (cursor.TakeIf("\" from=\"")) tail.resumedFrom = cursor.Number();
        cursor.Literal("\"/>\n");
        // Tested before the cast, which would turn 4294967296 into 0.
        if (count == 0 || count > std::numeric_limits<std::uint32_t>::max()) {
          return Fail(ReportJournalError::kBadTail);
        }
        tail.resumeCount = static_cast<std::uint32_t>(count);
        tailStage_ = TailStage::kRunEnd;
        break;
      }
      // The resumed line is optional: a line that matched nothing above is tried as the end of the
      // run.
      [[fallthrough]];
    case TailStage::kRunEnd:
      // Needs a resumed line before it. An empty name is refused, so a filled resumedSource shows
      // that the line has been read and a second one is not taken.
      if (tail.resumeCount > 0 && tail.resumedSource.empty() &&
          cursor.StartsWith("  <markcard:resumed_source")) {
        tail.resumedSource = ReadTextLine(cursor, "  ", "markcard:resumed_source");
        if (tail.resumedSource.empty()) return Fail(ReportJournalError::kBadTail);
        break;
      }
      if (cursor.TakeIf("  <markcard:run_end>finished</markcard:run_end>\n")) {
        // A finished run's pass read everything: only a stop tells it.
        if (tail.passEnded) return Fail(ReportJournalError::kBadTail);
        tail.end = RunEnd::kFinished;
      } else {
        cursor.Literal("  <markcard:run_end>stopped</markcard:run_end>\n");
        tail.end = RunEnd::kStopped;
      }
      tailStage_ = TailStage::kDocumentEnd;
      break;
    case TailStage::kDocumentEnd:
      cursor.Literal(layout::kDocumentEnd);
      if (cursor.Done()) journal_.tailComplete = true;
      break;
  }
  // One check for the cases that break out of the switch: a line must be matched to its last byte
  // before PartRead clears it.
  if (!cursor.Done()) return Fail(ReportJournalError::kBadTail);
  PartRead(journal_.tailComplete ? Part::kEnded : Part::kTailLine);
}

// Fault has already found the record's own span inside the source when it calls this.
std::string_view RecordPlacement::RunsFault(const PieceRecord& record) const {
  // The runs fill the piece file from its first byte to its last.
  std::uint64_t fileOffset = 0;
  // fileOffset never passes record.size, so the subtraction cannot wrap. For a piece of 100 bytes,
  // runs of 60 at 0 and 40 at 60 pass, while a second run at 50 or of 41 bytes fails.
  for (const ByteRun& run : record.runs) {
    if (run.fileOffset != fileOffset || run.length == 0 || run.length > record.size - fileOffset) {
      return "has byte runs that do not fill the piece in order";
    }
    if (!WithinSource(run.imgOffset, run.length)) return "has a byte run past the source's end";
    fileOffset += run.length;
  }
  if (fileOffset != record.size) return "has byte runs that do not fill the piece in order";
  // Only a piece of size 0 gets here without runs; with any other size the sum above falls short.
  if (record.runs.empty()) return {};
  if (record.runs.front().imgOffset != record.imgOffset) {
    return "starts elsewhere than its first byte run";
  }
  if (record.replaces) return {};
  // A piece of the pass is one span of the source, unreadable runs and all.
  for (const ByteRun& run : record.runs) {
    // For a piece at 4096, the run at file offset 512 must come from 4608. A run from before the
    // piece wraps to a huge number and so matches no file offset.
    if (run.imgOffset - record.imgOffset != run.fileOffset) {
      return "has byte runs that are not one span of the source";
    }
  }
  return {};
}

// Call it once for each record, in report order. The index counts replacements, photos in original
// folders and faulty records too, since it stands for the place in the report.
std::string_view RecordPlacement::Fault(const PieceRecord& record) {
  const std::uint64_t index = recordsTaken_++;
  if (!WithinSource(record.imgOffset, record.size)) return "lies past the source's end";
  if (record.imageLength && !WithinSource(record.imgOffset, *record.imageLength)) {
    return "gives an image that runs past the source's end";
  }
  if (record.incomplete &&
      (record.incomplete->offset < record.imgOffset || record.incomplete->offset > sourceSize_)) {
    return "breaks off outside the source";
  }
  // The place must lie strictly inside the piece: for 500 bytes at 1000, 1001 to 1499 pass. The
  // first comparison keeps the subtraction from wrapping.
  if (record.incomplete && record.incomplete->startsLookedForFrom &&
      (*record.incomplete->startsLookedForFrom <= record.imgOffset ||
       *record.incomplete->startsLookedForFrom - record.imgOffset >= record.size)) {
    return "looks for starts again outside its piece";
  }
  if (record.falseStartsBefore > sourceSize_ || record.clusterSize > sourceSize_ ||
      (record.multiPicture && record.multiPicture->images > sourceSize_)) {
    return "gives a count larger than the source";
  }
  if (std::string_view fault = RunsFault(record); !fault.empty()) return fault;
  // A photo in its original folder keeps nothing of its place but its
  // record's order.
  const bool inOriginalFolder =
      layout_ == PieceLayout::kFolders && IsOriginalFolderPieceName(record.filename);
  // Indexes start at 0 and folders at 1: the first kPiecesPerFolder records belong in folder 1,
  // and the next one opens folder 2.
  if (!inOriginalFolder && FolderNumberOf(record.filename) != index / kPiecesPerFolder + 1) {
    return "names a folder that its place in the run does not give";
  }
  // A replacement is not held to the order of the pass and leaves its state alone, so the next
  // piece is compared with the last one of the pass.
  if (record.replaces) return {};
  // After a piece at 1000 from which the pass went on at 1500, a start at 1500 passes and 1499
  // does not. The first comparison makes starts rise even where the pass went on from no further
  // than the piece's start. passPieceTaken_ lets the first piece start at 0.
  if (passPieceTaken_ &&
      (record.imgOffset <= passPieceStart_ || record.imgOffset < passPieceEnd_)) {
    return "starts before the end of the piece before it";
  }
  passPieceTaken_ = true;
  passPieceStart_ = record.imgOffset;
  passPieceEnd_ = PassGoesOnFrom(record);
  return {};
}

std::string_view TailFault(const RunTail& tail, std::uint64_t sourceSize) {
  std::uint64_t rangesEnd = 0;
  for (const UnreadableRange& range : tail.unreadable) {
    // Subtracting instead of adding avoids overflow: in a source of 1000 bytes, 100 bytes at 900
    // pass and 101 do not.
    if (range.offset > sourceSize || range.length > sourceSize - range.offset) {
      return "gives unreadable bytes past the source's end";
    }
    // Ranges may touch, as an offset equal to rangesEnd passes; an empty range does not.
    if (range.length == 0 || range.offset < rangesEnd) {
      return "gives unreadable ranges out of order";
    }
    rangesEnd = range.End();
  }
  if (tail.resumedFrom > sourceSize) return "goes on from past the source's end";
  return {};
}
