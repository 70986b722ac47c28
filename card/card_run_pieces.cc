#include "card/card_run_steps.h"

namespace {

// What the decoder made of a piece's image goes into its record: a photo
// whose coded data broke off is incomplete from there, whatever its
// structure said; one the decoder does not follow keeps the walk's word.
void TakeVerdict(const JpegCodedDataCheck::Verdict& verdict, PieceRecord* record) {
  record->judged = verdict.decoded ? "decoded" : "structure";
  if (!verdict.decoded || verdict.ended) return;
  const std::uint64_t breakAt = record->imgOffset + verdict.breakOffset;
  if (record->incomplete) {
    record->incomplete->offset = std::min(record->incomplete->offset, breakAt);
    return;
  }
  record->incomplete = IncompleteImage{"broken", breakAt, std::nullopt};
  record->imageLength.reset();
}

}  // namespace

// A start that proved no image: its piece goes, and its digest, which
// still comes out of the worker, is dropped.
void CardRun::DropFalseStart() {
  piece_.Abandon();
  if (HasWorkers()) awaitingWorkers_.emplace_back();
  ++falseStarts_;
}

// The piece keeps its first `keepLength` bytes where given, else those of
// its image, where it has one.
CardResult CardRun::FinishPiece(const PieceRecord* shape, std::optional<std::uint64_t> keepLength) {
  PieceRecord record;
  if (!keepLength && shape != nullptr) keepLength = shape->imageLength;
  if (keepLength && *keepLength < piece_.SpanLength()) {
    if (CardResult failed = piece_.FinishCutTo(*keepLength, &record)) return failed;
  } else {
    if (CardResult failed = piece_.Finish(&record)) return failed;
  }
  if (shape != nullptr) {
    record.falseStartsBefore = falseStarts_ - falseStartsReported_;
    falseStartsReported_ = falseStarts_;
    record.imageLength = shape->imageLength;
    record.incomplete = shape->incomplete;
    record.judged = shape->judged;
    record.multiPicture = shape->multiPicture;
    if (shape->replaces) {
      record.replaces = shape->replaces;
      record.clusterSize = shape->clusterSize;
      record.clusterSizeFrom = shape->clusterSizeFrom;
      record.joinedFrom = shape->joinedFrom;
      record.runs = shape->runs;
    }
    // Decoded by the writer itself, where no worker does it.
    if (!shape->replaces && piece_.Verdict()) TakeVerdict(*piece_.Verdict(), &record);
  }
  // Without workers the record follows at once: a piece goes into its
  // folder only where its record has room.
  if (!HasWorkers()) {
    if (CardResult full = CheckRoomForRecord(record)) return full;
  }
  if (CardResult failed = output_.PlacePiece(pieces_, namer_, &record.filename)) return failed;
  piece_.Placed();
  ++pieces_;
  // What the piece file holds, as a resumed run counts the earlier pieces
  // from their records: trimmed, less than the span.
  pieceBytes_ += record.size;
  if (HasWorkers()) {
    awaitingWorkers_.push_back(std::move(record));
    return std::nullopt;
  }
  return ReportPiece(record);
}

// The record goes into the report, and from there onto the contact sheet.
CardResult CardRun::ReportPiece(PieceRecord& record) {
  if (originals_) originals_->Name(record);
  // The numbered folder it was placed in, whose page shows it wherever its
  // name takes it.
  const std::uint32_t placedIn = FolderNumberOf(record.filename);
  if (CardResult failed = TakeOriginalName(record)) return failed;
  if (CardResult failed = report_.Append(FileObjectRecord(record))) {
    reportCutShort_ = true;
    return failed;
  }
  reported_.Take(record);
  if (record.replaces) {
    // Its record is in: the broken piece it replaces goes.
    if (IoCode code = host_.RemoveIn(output_.Folder().handle, record.replaces->c_str())) {
      return CardFailure{"cannot remove " + Quoted(output_.Path(*record.replaces)), code, ""};
    }
    return std::nullopt;
  }
  if (resumed_ || failing_) return std::nullopt;
  thumbnails_.MakeAhead(record);
  return sheet_.Take(record, placedIn);
}

// Puts the pieces that waited for the workers into the report, in order:
// every one, once the workers are done, when the run `wait`s; else those
// the workers are done with. A result past theirs belongs to a piece that
// was given up.
CardResult CardRun::ReportFinishedPieces(bool wait) {
  if (!HasWorkers()) return std::nullopt;
  if (wait) WaitForWorkers();
  while (!reportCutShort_ && !awaitingWorkers_.empty() && (!digests_ || digests_->HasResult()) &&
         (!imageEnds_ || imageEnds_->HasResult()) && (!codedData_ || codedData_->HasResult())) {
    if (!awaitingWorkers_.front().filename.empty()) {
      if (CardResult full = CheckRoomForRecord(awaitingWorkers_.front())) return full;
    }
    PieceRecord record = std::move(awaitingWorkers_.front());
    awaitingWorkers_.pop_front();
    std::optional<Sha256Digest> digest;
    if (digests_) digest = digests_->TakeResult();
    std::optional<std::optional<std::uint64_t>> imageEnd;
    if (imageEnds_) imageEnd = imageEnds_->TakeResult();
    std::optional<JpegCodedDataCheck::Verdict> verdict;
    if (codedData_) verdict = codedData_->TakeResult();
    // A record without a name stands for a false start given up after its
    // bytes went to the workers.
    if (record.filename.empty()) continue;
    // A digest made already is that of a piece cut back after its bytes went
    // to the worker.
    if (digest && !record.sha256) record.sha256 = *digest;
    if (imageEnd) record.imageLength = *imageEnd;
    if (verdict && !record.replaces) TakeVerdict(*verdict, &record);
    if (CardResult failed = ReportPiece(record)) {
      // What follows a record cut short would not read back: the pieces
      // after it stay out of the report, for a resumed run to carve again.
      if (reportCutShort_) awaitingWorkers_.clear();
      return failed;
    }
  }
  return std::nullopt;
}

// Hands the blocks the workers are past back to the reader, and waits for
// the oldest while the run holds as many as the reader lets it.
void CardRun::HandBackBlocks(SourceReader& reader) {
  while (!heldBlocks_.empty() &&
         (heldBlocks_.size() >= SourceReader::kMostHeld || WorkersPast(heldBlocks_.front()))) {
    const HeldBlock& oldest = heldBlocks_.front();
    if (digests_) digests_->WaitThrough(oldest.digests);
    if (imageEnds_) imageEnds_->WaitThrough(oldest.imageEnds);
    if (codedData_) codedData_->WaitThrough(oldest.codedData);
    heldBlocks_.pop_front();
    reader.ReleaseOldest();
  }
}

bool CardRun::WorkersPast(const HeldBlock& block) {
  return (!digests_ || digests_->DoneThrough(block.digests)) &&
         (!imageEnds_ || imageEnds_->DoneThrough(block.imageEnds)) &&
         (!codedData_ || codedData_->DoneThrough(block.codedData));
}

void CardRun::WaitForWorkers() {
  if (digests_) digests_->WaitThrough(digests_->Marked());
  if (imageEnds_) imageEnds_->WaitThrough(imageEnds_->Marked());
  if (codedData_) codedData_->WaitThrough(codedData_->Marked());
}
