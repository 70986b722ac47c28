#include "card/card_run_steps.h"

#include "card/unreported_pieces.h"

// The folder is looked at, and checked against the source, before anything
// is written: a folder on the device being carved would overwrite the very
// free space that holds the pictures. It is checked again once held, as the
// folder the run will write into.
CardResult CardRun::PrepareOutput() {
  if (CardResult failed = CheckOffSource(false)) return failed;
  if (CardResult failed = output_.PrepareEmpty()) return failed;
  return CheckOffSource(true);
}

// The report's head goes out before the first piece: DIR never holds a
// piece that no report tells of.
CardResult CardRun::StartReport() {
  if (CardResult failed = report_.Create()) return failed;
  return WriteReportHead();
}

// Goes on where the report of the interrupted run ends: what it names
// stays, anything written after its last record goes, and reading starts
// again where the next piece can begin.
CardResult CardRun::PrepareResume(std::optional<int>* finishedStatus) {
  if (CardResult failed = output_.Hold()) {
    if (failed->code != io_code::kFileNotFound) return failed;
    return CardFailure{Quoted(output_.Dir()) + " holds no run to resume", io_code::kOk,
                       "start the run without --resume"};
  }
  if (CardResult failed = CheckOffSource(true)) return failed;
  ResumePoint point;
  if (CardResult failed =
          ReadResumePoint(host_, output_, report_, options_.source, size_.bytes, sampleDigest_,
                          &point)) {
    return failed;
  }
  if (!point.renamedFrom.empty()) {
    renamedSource_ = true;
    if (!options_.quiet) {
      console_.WriteError("markcard: " + Quoted(options_.source) + " is the source the run in " +
                          Quoted(output_.Dir()) + " carved as " + Quoted(point.renamedFrom) +
                          " (its size and sampled bytes agree); going on\n");
    }
  }
  std::vector<std::string> leftAlone;
  if (point.finished) {
    *finishedStatus = point.finishedWithUnreadable ? card_status::kUnreadable : card_status::kDone;
    // A run killed after its report's end, before the records of the
    // pieces its joins replaced left the report, is finished here.
    if (point.replaced.empty()) return std::nullopt;
    if (CardResult failed = RemoveReplacedPieces(host_, output_, point, &leftAlone)) return failed;
    if (CardResult failed = report_.Close()) return failed;
    return ::LeaveOutReplacedRecords(host_, output_.Folder(),
                                     std::string(OutputFolder::kReportName), point.replaced);
  }
  const auto givenByRecord = [this](std::string_view name) {
    return originals_ && originals_->GivesName(name);
  };
  if (CardResult failed = RemoveUnreportedPieces(host_, output_, point, givenByRecord,
                                                 OriginalFolders(), &leftAlone)) {
    return failed;
  }
  if (CardResult failed = RemoveReplacedPieces(host_, output_, point, &leftAlone)) return failed;
  for (const std::string& name : leftAlone) {
    console_.WriteError("markcard: " + Quoted(output_.Path(name)) +
                        " is not a name markcard makes; left as it is\n");
  }
  if (!point.headComplete) {
    // Stopped before its head was written whole: no piece exists yet, and
    // the report starts again in the same file.
    if (CardResult failed = report_.CutTo(0)) return failed;
    return WriteReportHead();
  }
  if (CardResult failed = report_.CutTo(point.keptLength)) return failed;
  resumed_ = true;
  readFrom_ = cutter_->GoesOnFrom(point);
  if (point.passEnded) readFrom_ = size_.bytes;
  searchOnly_ = std::move(point.searchOnly);
  ambiguousJoins_ = std::move(point.ambiguousJoins);
  unjoined_ = std::move(point.unjoined);
  reported_ = std::move(point.reported);
  falseStarts_ = point.passEnded ? point.falseStartsOfPass : reported_.tally.falseStarts;
  falseStartsReported_ = falseStarts_;
  pieces_ = reported_.tally.records;
  pieceBytes_ = reported_.tally.pieceBytes;
  earlierUnreadable_ = point.passEnded ? std::move(point.unreadableOfPass) : std::move(point.unreadable);
  return std::nullopt;
}
