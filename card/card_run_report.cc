#include "card/card_run_steps.h"

CardResult CardRun::WriteReportHead() {
  const PieceShape shape{options_.type, options_.trim, options_.makeDigests, options_.layout};
  RunDescription description;
  description.program = "markcard";
  description.version = CARVE_VERSION;
  description.commandLine = options_.commandLine;
  description.startTime = start_.utcTime;
  description.sourcePath = options_.source;
  description.sourceSize = size_.bytes;
  description.sampleDigest = sampleDigest_;
  description.shape = shape;
  description.media = media_->Description();
  sheet_.SetRun(description);
  return report_.Append(ReportHead(description));
}

// The pieces that hold the same photo, by the names the report gives them.
CardResult CardRun::TellSamePhotos() {
  const std::vector<std::vector<std::uint64_t>> places = reported_.photoDigests.SharedPlaces();
  if (CardResult failed =
          NameSamePhotos(host_, report_.Handle(), report_.Path(), places, &samePhotos_)) {
    return failed;
  }
  samePhotoMarks_ = SamePhotoMarks(samePhotos_);
  return std::nullopt;
}

CardResult CardRun::WriteSheet() {
  if (CardResult failed = TellSamePhotos()) return failed;
  // A resumed run saw only its own pieces, a run that put photos together
  // saw their broken pieces first, and the pages written as the pieces came
  // knew of no piece found twice: each makes the sheet from the report
  // instead.
  if (!resumed_ && reported_.tally.reassembled == 0 && samePhotos_.empty()) return sheet_.Finish();
  if (CardResult failed = ReadReplacedPieces(host_, report_.Handle(), report_.Path(),
                                             &replacedPieces_)) {
    return failed;
  }
  return WriteSheetPagesFromReport(host_, output_, report_.Handle(), replacedPieces_, thumbnails_,
                                   &samePhotoMarks_);
}

// What the report's tail says of the run so far.
RunTail CardRun::TailSoFar() const {
  RunTail tail;
  // What this run read; a resumed run's report tells where it went on.
  tail.bytesRead = bytesRead_ - readFrom_ + searchBytesRead_;
  tail.elapsedSeconds = std::chrono::duration<double>(console_.Now() - startedAt_).count();
  tail.unreadable = earlierUnreadable_;
  if (reader_) {
    for (const UnreadableRange& range : reader_->Unreadable()) AddUnreadable(tail.unreadable, range);
  }
  tail.resumeCount = resumed_ ? 1 : 0;
  tail.resumedFrom = readFrom_;
  if (renamedSource_) tail.resumedSource = options_.source;
  if (cut_ == PieceCut::kWholeImage) tail.falseStarts = falseStarts_;
  tail.ambiguousJoins = ambiguousJoins_;
  tail.notSearched = notSearched_;
  tail.unjoined = unjoined_;
  tail.samePhotos = samePhotos_;
  tail.usage = console_.Usage();
  return tail;
}

CardResult CardRun::FinishReport() {
  const RunTail tail = TailSoFar();
  if (!options_.quiet) ShowSummary();
  return report_.Append(ReportTail(tail));
}

// The run has ended: the records of the pieces that joined photos replaced
// leave the report, so that it names exactly the pieces in DIR. Photos left
// for a resumed run to search keep them, as its journal.
CardResult CardRun::LeaveOutReplacedRecords() {
  if (replacedPieces_.empty() || !notSearched_.empty()) return std::nullopt;
  return ::LeaveOutReplacedRecords(host_, output_.Folder(), std::string(OutputFolder::kReportName),
                                   replacedPieces_);
}
