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
