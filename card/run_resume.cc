#include "card/run_resume.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "card/piece_names.h"
#include "card/piece_rule.h"
#include "common/piece_folders.h"
#include "report/report_file.h"
#include "report/report_journal.h"

namespace {

// Takes each record's share of the resume point as the reader hands it out.
class RecordTally {
 public:
  RecordTally(ResumePoint& point, std::uint64_t sourceSize)
      : point_(point), placement_(sourceSize) {}

  // `record` starts at byte `reportOffset` of the report.
  void Take(const PieceRecord& record, std::uint64_t reportOffset, PieceLayout layout) {
    // A name that markcard could not have given a piece would send the
    // removal of what the report does not name out of the piece folders.
    if (badName_ || misplaced_) return;
    ++recordsTaken_;
    layout_ = layout;
    placement_.SetLayout(layout);
    if (const std::string_view fault = placement_.Fault(record); !fault.empty()) {
      misplaced_ = "record " + std::to_string(recordsTaken_) + ", at byte " +
                   std::to_string(reportOffset) + ", " + std::string(fault);
      return;
    }
    if (!IsPieceNameInDir(record.filename, layout_)) {
      badName_ = record.filename;
      return;
    }
    point_.reported.Take(record);
    if (record.replaces) {
      // Made after the pass, from fragments anywhere: it tells nothing of
      // where the pass goes on, only of the folder it lies in.
      if (!IsPieceNameInDir(*record.replaces)) {
        badName_ = *record.replaces;
        return;
      }
      point_.replaced.push_back(*record.replaces);
      TakeName(record.filename);
      return;
    }
    // A piece file holds its span of the source, or, trimmed, the head of
    // it; either way the next piece starts at 1024 bytes or more past its
    // start, and no start lies between there and its end.
    point_.readFrom =
        std::max(record.imgOffset + record.size, record.imgOffset + PieceRule::kMinimumPieceLength);
    point_.piecesEnd = PassGoesOnFrom(record);
    for (const ByteRun& run : record.runs) {
      if (run.zeroFill)
        AddUnreadable(point_.unreadable, UnreadableRange{run.imgOffset, run.length});
    }
    TakeName(record.filename);
  }

  // The first name that no piece of the run can have, if any.
  const std::optional<std::string>& BadName() const { return badName_; }
  // The first record that no run of the source can have written, and why.
  const std::optional<std::string>& Misplaced() const { return misplaced_; }

 private:
  // A photo in its original folder went through the numbered folder its
  // place gives: the folders after it hold nothing of it.
  void TakeName(const std::string& filename) {
    std::uint32_t folder = FolderNumberOf(filename);
    const bool inOriginalFolder = folder == 0;
    if (inOriginalFolder)
      folder = static_cast<std::uint32_t>((recordsTaken_ - 1) / kPiecesPerFolder + 1);
    if (folder != point_.lastFolder) point_.namesInLastFolder.clear();
    point_.lastFolder = folder;
    if (inOriginalFolder) {
      point_.namesInOriginalFolders.push_back(filename);
      return;
    }
    point_.namesInLastFolder.push_back(filename.substr(filename.find('/') + 1));
  }

  ResumePoint& point_;
  RecordPlacement placement_;
  PieceLayout layout_ = PieceLayout::kNumbered;
  std::uint64_t recordsTaken_ = 0;
  std::optional<std::string> badName_;
  std::optional<std::string> misplaced_;
};

// The same source is known by its size and its sampled bytes, where the
// report and this run both could tell them, whatever its name; else by its
// name and size.
CardResult CheckSameRun(const ReportJournal& journal, const OutputFolder& output,
                        const std::string& source, std::uint64_t sourceSize,
                        const std::string& sampleDigest, ResumePoint* point) {
  const std::string& recorded = journal.run.sourcePath;
  const bool bySample = !journal.run.sampleDigest.empty() && !sampleDigest.empty();
  if (!bySample && recorded != source) {
    return CardFailure{Quoted(output.Dir()) + " holds the run of another source, " +
                           Quoted(recorded),
                       io_code::kOk,
                       "name that source to go on with it, or start a new run in an empty folder"};
  }
  if (journal.run.sourceSize != sourceSize) {
    return CardFailure{
        Quoted(source) + " holds " + std::to_string(sourceSize) + " bytes, but the run in " +
            Quoted(output.Dir()) + " carved " + std::to_string(journal.run.sourceSize) +
            (recorded != source ? " of " + Quoted(recorded) : ""),
        io_code::kOk, "it is not the same source; start a new run in an empty folder"};
  }
  if (bySample && journal.run.sampleDigest != sampleDigest) {
    return CardFailure{Quoted(source) + " is not the source of the run in " + Quoted(output.Dir()) +
                           ", " + Quoted(recorded) + ": the same size, but other bytes where " +
                           "the run sampled them",
                       io_code::kOk, "name that source to go on with it, or start a new run"};
  }
  if (recorded != source) point->renamedFrom = recorded;
  return std::nullopt;
}

}  // namespace

CardResult ReadResumePoint(HeldFolders& host, const OutputFolder& output, TextFile& report,
                           const std::string& source, std::uint64_t sourceSize,
                           const std::string& sampleDigest, ResumePoint* point) {
  *point = ResumePoint{};
  const std::string reportName(OutputFolder::kReportName);
  EntryKind reportKind = EntryKind::Missing;
  if (IoCode code = host.QueryEntryIn(output.Folder().handle, reportName.c_str(), &reportKind)) {
    return CardFailure{"cannot look at " + Quoted(output.Dir()), code, ""};
  }
  if (reportKind == EntryKind::Missing) {
    return CardFailure{Quoted(output.Dir()) + " holds no run to resume", io_code::kOk,
                       "start the run without --resume"};
  }
  if (CardResult failed = report.OpenExisting()) return failed;

  RecordTally tally(*point, sourceSize);
  ReportJournalReader reader([&](const PieceRecord& record) {
    tally.Take(record, reader.LastRecordOffset(), reader.Layout());
  });
  if (CardResult failed = FeedReportFile(host, report.Handle(), report.Path(), reader)) {
    return failed;
  }
  const ReportJournal& journal = reader.Finish();
  if (journal.error != ReportJournalError::kNone) {
    return CardFailure{Quoted(report.Path()) + " cannot be resumed from: " +
                           std::string(ReportJournalErrorText(journal.error)) + " at byte " +
                           std::to_string(journal.errorOffset),
                       io_code::kOk, "start a new run in an empty folder"};
  }
  point->headComplete = journal.headComplete;
  if (!journal.headComplete) return std::nullopt;
  if (CardResult failed =
          CheckSameRun(journal, output, source, sourceSize, sampleDigest, point)) {
    return failed;
  }
  // A finished run's report gives its status and nothing else: nothing is
  // read or removed after it. Its records, which the run wrote anew without
  // those of the pieces that joined photos replaced, are held to nothing.
  point->finished = journal.tailComplete && journal.tail.end == RunEnd::kFinished &&
                    journal.tail.notSearched.empty();
  if (tally.Misplaced() && !point->finished) {
    return CardFailure{Quoted(report.Path()) + " cannot be resumed from: its " + *tally.Misplaced(),
                       io_code::kOk, "start a new run in an empty folder"};
  }
  if (tally.BadName() && !point->finished) {
    return CardFailure{Quoted(report.Path()) + " cannot be resumed from: it names a piece " +
                           Quoted(*tally.BadName()) + " outside the piece folders",
                       io_code::kOk, "start a new run in an empty folder"};
  }
  if (journal.tailComplete) {
    if (const std::string_view fault = TailFault(journal.tail, sourceSize); !fault.empty()) {
      return CardFailure{
          Quoted(report.Path()) + " cannot be resumed from: its end " + std::string(fault),
          io_code::kOk, "start a new run in an empty folder"};
    }
  }
  point->finishedWithUnreadable = point->finished && !journal.tail.unreadable.empty();
  if (journal.tailComplete && journal.tail.end == RunEnd::kFinished && !point->finished) {
    point->searchOnly = journal.tail.notSearched;
    point->ambiguousJoins = journal.tail.ambiguousJoins;
    point->unjoined = journal.tail.unjoined;
  }
  // A stopped run's search starts again for every photo still incomplete;
  // what it told of those it had searched, it tells again.
  if (journal.tailComplete && journal.tail.end == RunEnd::kStopped && journal.tail.passEnded) {
    point->passEnded = true;
    point->falseStartsOfPass = journal.tail.falseStarts.value_or(point->reported.tally.falseStarts);
    point->unreadableOfPass = journal.tail.unreadable;
  }
  point->keptLength = journal.keptLength;
  point->layout = journal.run.shape ? journal.run.shape->layout : PieceLayout::kNumbered;
  std::sort(point->replaced.begin(), point->replaced.end());
  std::sort(point->namesInOriginalFolders.begin(), point->namesInOriginalFolders.end());
  return std::nullopt;
}

namespace {

// Whether the piece folder `folder` ("0001") holds the sheet's thumbnails.
bool HoldsThumbnails(HeldFolders& host, const OutputFolder& output, std::string_view folder) {
  const std::string thumbnails = std::string(folder) + "/" + std::string(kThumbnailFolderName);
  EntryKind kind = EntryKind::Missing;
  host.QueryEntryIn(output.Folder().handle, thumbnails.c_str(), &kind);
  return kind == EntryKind::Folder;
}

// Removes a file or a link that markcard made, never a folder, and never
// what a link leads to.
CardResult RemoveMadeEntry(HeldFolders& host, const OutputFolder& output, const std::string& name,
                           std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  EntryKind kind = EntryKind::Missing;
  if (IoCode code = host.QueryEntryIn(dir, name.c_str(), &kind)) {
    return CardFailure{"cannot look at " + Quoted(output.Path(name)), code, ""};
  }
  if (kind == EntryKind::Missing) return std::nullopt;
  if (kind == EntryKind::Folder) {
    leftAlone->push_back(name);
    return std::nullopt;
  }
  if (IoCode code = host.RemoveIn(dir, name.c_str())) {
    return CardFailure{"cannot remove " + Quoted(output.Path(name)), code, ""};
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Whether `name` is one of the sorted `folders`, or a folder on the way to
// one of them.
bool IsOnTheWay(const std::vector<std::string>& folders, const std::string& name) {
  const std::string within = name + "/";
  const auto next = std::lower_bound(folders.begin(), folders.end(), name);
  if (next == folders.end()) return false;
  if (*next == name) return true;
  const auto deeper = std::lower_bound(next, folders.end(), within);
  return deeper != folders.end() && deeper->starts_with(within);
}

// Removes from the original folder `folder` each photo, and its thumbnail,
// that took a name a record gives after the report's last record: a run is
// killed between the two. A name no record gives, and anything else not
// markcard's, stays.
CardResult RemoveUnreportedInOriginalFolder(
    HeldFolders& host, const OutputFolder& output, const ResumePoint& point,
    const std::function<bool(std::string_view)>& givenByRecord,
    const std::vector<std::string>& originalFolders, const std::string& folder,
    std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  // Each folder on the way in turn: a run killed before it made them all
  // leaves the deeper ones missing.
  for (std::size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
    const std::string onTheWay = folder.substr(0, end);
    EntryKind kind = EntryKind::Missing;
    if (IoCode code = host.QueryEntryIn(dir, onTheWay.c_str(), &kind)) {
      if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(onTheWay));
      return CardFailure{"cannot look at " + Quoted(output.Path(onTheWay)), code, ""};
    }
    if (kind == EntryKind::Missing) return std::nullopt;
    if (kind != EntryKind::Folder) return NotAPieceFolder(output.Path(onTheWay));
    if (end == std::string::npos) break;
  }
  std::vector<std::string> entries;
  if (IoCode code = host.ListFolderIn(dir, folder.c_str(), &entries)) {
    if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(folder));
    return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
  }
  const auto& reported = point.namesInOriginalFolders;
  const bool thumbnails = HoldsThumbnails(host, output, folder);
  for (const std::string& entry : entries) {
    const std::string name = folder + "/" + entry;
    if (entry == kThumbnailFolderName ||
        std::binary_search(reported.begin(), reported.end(), name) ||
        IsOnTheWay(originalFolders, name)) {
      continue;
    }
    if (!givenByRecord || !givenByRecord(NameWithoutCopyNumber(entry))) {
      leftAlone->push_back(name);
      continue;
    }
    if (thumbnails) {
      if (CardResult failed = RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
        return failed;
      }
    }
    if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
  }
  return std::nullopt;
}

}  // namespace

CardResult RemoveUnreportedPieces(HeldFolders& host, const OutputFolder& output,
                                  const ResumePoint& point,
                                  const std::function<bool(std::string_view)>& givenByRecord,
                                  const std::vector<std::string>& originalFolders,
                                  std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  if (CardResult failed = RemoveMadeEntry(
          host, output, std::string(OutputFolder::kUnfinishedPieceName), leftAlone)) {
    return failed;
  }
  // Only the folder of the last reported piece, and those after it, can
  // hold pieces that the report does not name yet.
  std::vector<std::string> entries;
  for (std::uint32_t number = point.lastFolder;; ++number) {
    const std::string folder = PieceFolderName(number);
    EntryKind folderKind = EntryKind::Missing;
    if (IoCode code = host.QueryEntryIn(dir, folder.c_str(), &folderKind)) {
      return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
    }
    if (folderKind == EntryKind::Missing) break;
    if (folderKind != EntryKind::Folder) return NotAPieceFolder(output.Path(folder));
    if (IoCode code = host.ListFolderIn(dir, folder.c_str(), &entries)) {
      if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(folder));
      return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
    }
    const bool holdsReported = number == point.lastFolder;
    const bool thumbnails = HoldsThumbnails(host, output, folder);
    for (const std::string& entry : entries) {
      const auto& named = point.namesInLastFolder;
      if (holdsReported && std::find(named.begin(), named.end(), entry) != named.end()) continue;
      const std::string name = folder + "/" + entry;
      // The thumbnails' folder is the sheet's; a thumbnail goes with its piece.
      if (entry == kThumbnailFolderName) continue;
      const bool own = IsOwnPieceName(entry, givenByRecord);
      if (own && thumbnails) {
        if (CardResult failed =
                RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
          return failed;
        }
      }
      if (!own && !IsSheetName(entry)) {
        leftAlone->push_back(name);
        continue;
      }
      if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
    }
  }
  if (point.layout != PieceLayout::kFolders) return std::nullopt;
  for (const std::string& folder : originalFolders) {
    if (CardResult failed = RemoveUnreportedInOriginalFolder(host, output, point, givenByRecord,
                                                             originalFolders, folder, leftAlone)) {
      return failed;
    }
  }
  return std::nullopt;
}

CardResult RemoveReplacedPieces(HeldFolders& host, const OutputFolder& output,
                                const ResumePoint& point, std::vector<std::string>* leftAlone) {
  for (const std::string& name : point.replaced) {
    if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
    const std::string_view folder = std::string_view(name).substr(0, name.find('/'));
    if (!HoldsThumbnails(host, output, folder)) continue;
    if (CardResult failed = RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
      return failed;
    }
  }
  return std::nullopt;
}
