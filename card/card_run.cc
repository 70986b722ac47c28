#include "card/card_run.h"

#include <cinttypes>
#include <cstdio>

#include "card/card_run_steps.h"

namespace {

std::string OpenSourceHint(IoCode code) {
  switch (code) {
    case io_code::kFileNotFound:
    case io_code::kPathNotFound:
      return "check the name of the image file or device";
    case io_code::kAccessDenied:
      return "run it as root, or as a member of the group \"disk\"; on Windows, as an "
             "administrator";
    default:
      return "";
  }
}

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

int CardRun::Run() {
  startedAt_ = console_.Now();
  namer_.SeedFromClock(start_.timeOfDay);
  if (CardResult failed = HandOverEntries()) return Fail(*failed);
  if (CardResult failed = OpenSource()) return Fail(*failed);
  // Before a resumed run tidies DIR: the names the records give are the
  // run's own there.
  ReadOriginalNames();
  if (options_.resume) {
    std::optional<int> finishedStatus;
    if (CardResult failed = PrepareResume(&finishedStatus)) return Fail(*failed);
    if (finishedStatus) {
      console_.WriteError("markcard: the run in " + Quoted(output_.Dir()) +
                          " has finished already; there is nothing to go on with\n");
      return *finishedStatus;
    }
    WarnOfLittleRoom();
  } else {
    if (CardResult failed = PrepareOutput()) return Fail(*failed);
    WarnOfLittleRoom();
    if (CardResult failed = StartReport()) return Fail(*failed);
  }

  if (!options_.quiet && console_.ErrorIsTerminal()) {
    progress_.emplace(size_.known ? std::optional(size_.bytes) : std::nullopt, startedAt_,
                      readFrom_);
  }
  if (CardResult failed = CarveSource()) return Fail(*failed);
  if (stopSignal_ != 0) return Stopped();
  if (CardResult failed = report_.Close()) return Fail(*failed);
  if (CardResult failed = LeaveOutReplacedRecords()) return Fail(*failed);
  return unreadableBytes_ > 0 ? card_status::kUnreadable : card_status::kDone;
}

// Under sudo, or told so, everything the run makes in DIR goes to the user
// who is to look through it, on its own handle as it is made.
CardResult CardRun::HandOverEntries() {
  if (!options_.handOver) return std::nullopt;
  if (IoCode code = host_.HandEntriesTo(*options_.handOver)) {
    return CardFailure{"cannot give the files in " + Quoted(output_.Dir()) + " to user " +
                           std::to_string(options_.handOver->user),
                       code, "only root may give files away"};
  }
  return std::nullopt;
}

// The report's head goes out before the first piece: DIR never holds a
// piece that no report tells of.
CardResult CardRun::StartReport() {
  if (CardResult failed = report_.Create()) return failed;
  return WriteReportHead();
}

CardResult CardRun::WriteReportHead() {
  const PieceShape shape{options_.type, options_.trim, options_.makeDigests};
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
  if (CardResult failed = RemoveUnreportedPieces(host_, output_, point, givenByRecord, &leftAlone)) {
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
  reassembly_ = std::move(point.reassembly);
  searchOnly_ = std::move(point.searchOnly);
  ambiguousJoins_ = std::move(point.ambiguousJoins);
  unjoined_ = std::move(point.unjoined);
  tally_ = point.tally;
  photoDigests_ = std::move(point.photoDigests);
  falseStarts_ = point.passEnded ? point.falseStartsOfPass : point.tally.falseStarts;
  falseStartsReported_ = falseStarts_;
  pieces_ = point.tally.records;
  pieceBytes_ = point.tally.pieceBytes;
  earlierUnreadable_ = point.passEnded ? std::move(point.unreadableOfPass) : std::move(point.unreadable);
  return std::nullopt;
}

// Without --trim the pieces together take about as much room as the part
// of the source from the first start on. Less room than that is told, but
// is no reason to refuse: the photos may take far less, and a full disk
// ends the run cleanly, ready to go on with --resume.
void CardRun::WarnOfLittleRoom() {
  std::uint64_t freeBytes = 0;
  if (!size_.known || host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) != io_code::kOk) {
    return;
  }
  const std::uint64_t left = size_.bytes - std::min(size_.bytes, readFrom_);
  if (freeBytes >= left) return;
  std::string warning = "markcard: " + Quoted(output_.Dir()) + " has " + HumanBytes(freeBytes) +
                        " free, less than the " + HumanBytes(left) + " of " +
                        Quoted(options_.source) + " that its pieces may take";
  // The default type writes only the images already.
  const bool onlyImages = options_.trim || cut_ == PieceCut::kWholeImage;
  warning += onlyImages ? "; going on\n" : "; going on (--trim writes only the images)\n";
  console_.WriteError(warning);
}

CardResult CardRun::OpenSource() {
  if (IoCode code = host_.OpenForReading(options_.source.c_str(), &source_)) {
    source_ = kNoFile;
    // The host refuses a folder as it refuses a file without the right to
    // read it; a hint about rights would mislead.
    PathKind kind = PathKind::Missing;
    if (host_.QueryPath(options_.source.c_str(), &kind) == io_code::kOk &&
        (kind == PathKind::EmptyFolder || kind == PathKind::FolderWithEntries)) {
      return CardFailure{Quoted(options_.source) + " is a folder, not an image file or device",
                         io_code::kOk, "name a disk image file or a block device"};
    }
    return CardFailure{"cannot open " + Quoted(options_.source), code, OpenSourceHint(code)};
  }
  if (IoCode code = host_.QuerySize(source_, &size_)) {
    return CardFailure{"cannot tell the size of " + Quoted(options_.source), code, ""};
  }
  // /dev/zero or /dev/urandom would be read until stopped, into a report
  // of a source without a size.
  FileKind kind = FileKind::File;
  if (host_.QueryKind(source_, &kind) == io_code::kOk && kind == FileKind::CharacterDevice) {
    return CardFailure{Quoted(options_.source) + " is a character device, which may never end",
                       io_code::kOk,
                       "name a disk, a partition, an image file, a tape or a pipe; to carve a part "
                       "of a stream, pipe it in: head -c BYTES DEVICE | markcard /dev/stdin DIR"};
  }
  std::optional<MediaOpenFailure> failure;
  media_ = OpenMediaSource(host_, options_.source, source_, size_,
                           kind == FileKind::BlockDevice, &failure);
  if (!media_) return CardFailure{failure->action, failure->code, failure->hint};
  size_ = media_->Size();
  if (size_.known) sampleDigest_ = SampleDigest(*media_, size_.bytes);
  return std::nullopt;
}

// The folder is looked at, and checked against the source, before anything
// is written: a folder on the device being carved would overwrite the very
// free space that holds the pictures. It is checked again once held, as the
// folder the run will write into.
CardResult CardRun::PrepareOutput() {
  if (CardResult failed = CheckOffSource(false)) return failed;
  if (CardResult failed = output_.PrepareEmpty()) return failed;
  return CheckOffSource(true);
}

// Before DIR is held, the folder that would be written to is DIR itself,
// or the folder that DIR will be made in.
CardResult CardRun::CheckOffSource(bool folderHeld) {
  std::string probed = output_.Dir();
  bool reaches = false;
  IoCode code = io_code::kOk;
  if (folderHeld) {
    code = host_.QueryWritesReach(output_.Folder().handle, ".", source_, &reaches);
  } else {
    PathKind kind = PathKind::Missing;
    if (IoCode looked = host_.QueryPath(probed.c_str(), &kind)) {
      return CardFailure{"cannot look at " + Quoted(probed), looked, ""};
    }
    if (kind == PathKind::Missing) probed = output_.ParentDir();
    code = host_.QueryWritesReach(kNoFile, probed.c_str(), source_, &reaches);
  }
  // A folder that cannot be looked at before DIR is held cannot be made or
  // held either, which tells why better.
  if (code != io_code::kOk && !folderHeld) return std::nullopt;
  if (code != io_code::kOk) return CardFailure{"cannot look at " + Quoted(probed), code, ""};
  if (!reaches) return std::nullopt;
  FileKind kind = FileKind::File;
  host_.QueryKind(source_, &kind);
  const bool device = kind == FileKind::BlockDevice;
  return CardFailure{Quoted(output_.Dir()) + (device ? " lies on " : " lies on a disk backed by ") +
                         Quoted(options_.source) +
                         (device ? ", the device being carved" : ", the image being carved"),
                     io_code::kOk,
                     "write the pieces to another disk: writing there would overwrite the free "
                     "space that holds the pictures"};
}

// Reads the source block by block and hands each window to the cutter,
// whatever way it cuts; the pieces it ends go to the sink, and their
// records into the report as the workers finish them.
CardResult CardRun::CarveSource() {
  SourceReader& reader = reader_.emplace(*media_, host_.ServesThreads());
  pass_.Over(reader);
  if (readFrom_ > 0) {
    if (IoCode code = reader.StartAt(readFrom_)) {
      return CardFailure{"cannot go on reading " + Quoted(options_.source), code,
                         "a source that cannot be positioned cannot be resumed"};
    }
    pass_.StartAt(readFrom_);
  }
  for (;;) {
    // A pipe may hold the next read for as long as its writer likes: the
    // pieces finished so far go into the report before it, not after.
    // Otherwise those whose workers are done go in, and the workers go on
    // with the blocks before this one while it is carved.
    if (CardResult failed = ReportFinishedPieces(!size_.known)) return failed;
    HandBackBlocks(reader);
    const bool read = reader.Next();
    // A stop comes first: the read it cut short tells nothing.
    if ((stopSignal_ = console_.StopSignal()) != 0) {
      piece_.Abandon();
      return ReportFinishedPieces();
    }
    if (!read) break;
    const std::span<const std::uint8_t> window = reader.Window();
    // A start in the last bytes of the window cannot be told yet: those
    // bytes wait for the next block.
    const std::uint64_t windowEnd = reader.WindowOffset() + window.size();
    const std::uint64_t settled = std::max(
        pass_.Passed(), windowEnd - std::min<std::uint64_t>(window.size(), SourceReader::kCarried));
    if (CardResult failed = cutter_->CutWindow(pass_, settled)) return failed;
    heldBlocks_.push_back(
        HeldBlock{digests_ ? digests_->Marked() : DigestWorkers::Mark{},
                  imageEnds_ ? imageEnds_->Marked() : ImageEndWorkers::Mark{},
                  codedData_ ? codedData_->Marked() : CodedDataWorkers::Mark{}});
    bytesRead_ = reader.BlockEnd();
    unreadableBytes_ = EarlierUnreadableBytes() + reader.UnreadableBytes();
    ShowProgress(bytesRead_, false);
  }
  if (CardResult failed = CheckSourceWhole(reader)) return failed;
  bytesRead_ = reader.BlockEnd();
  unreadableBytes_ = EarlierUnreadableBytes() + reader.UnreadableBytes();
  if (CardResult failed = cutter_->CutToEnd(pass_, bytesRead_)) return failed;
  if (CardResult failed = ReportFinishedPieces()) return failed;
  ShowProgress(bytesRead_, true);
  passEnded_ = true;
  if (CardResult failed = Reassemble()) return failed;
  if (stopSignal_ != 0) return std::nullopt;
  // The sheet comes before the report's tail: a report that is finished
  // tells of a run whose every file is there.
  if (CardResult failed = WriteSheet()) return failed;
  return FinishReport();
}

// The reader stopped: at the source's end, or on a failure.
CardResult CardRun::CheckSourceWhole(const SourceReader& reader) {
  if (IoCode code = reader.Failure()) {
    return CardFailure{"cannot read " + Quoted(options_.source), code, ""};
  }
  // A source that ends before the size it had when the run began: what lay
  // past that end was neither read nor found unreadable, so the run is not
  // finished. The report stays without its end, for --resume.
  if (size_.known && reader.BlockEnd() < size_.bytes) {
    return CardFailure{
        Quoted(options_.source) + " ended after " + std::to_string(reader.BlockEnd()) + " of its " +
            std::to_string(size_.bytes) + " bytes",
        io_code::kOk, "it shrank while it was read; once it is whole again, go on with --resume"};
  }
  return std::nullopt;
}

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
      record.joinedFromRecord = shape->joinedFromRecord;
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
  if (CardResult failed = TakeOriginalName(record)) return failed;
  if (CardResult failed = report_.Append(FileObjectRecord(record))) {
    reportCutShort_ = true;
    return failed;
  }
  tally_.Take(record);
  photoDigests_.Take(record);
  if (cut_ == PieceCut::kWholeImage) reassembly_.Take(record);
  if (record.replaces) {
    // Its record is in: the broken piece it replaces goes.
    if (IoCode code = host_.RemoveIn(output_.Folder().handle, record.replaces->c_str())) {
      return CardFailure{"cannot remove " + Quoted(output_.Path(*record.replaces)), code, ""};
    }
    return std::nullopt;
  }
  if (resumed_ || failing_) return std::nullopt;
  thumbnails_.MakeAhead(record);
  return sheet_.Take(record);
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

// The pieces that hold the same photo, by the names the report gives them.
CardResult CardRun::TellSamePhotos() {
  const std::vector<std::vector<std::uint64_t>> places = photoDigests_.SharedPlaces();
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
  if (!resumed_ && tally_.reassembled == 0 && samePhotos_.empty()) return sheet_.Finish();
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

std::uint64_t CardRun::EarlierUnreadableBytes() const {
  std::uint64_t bytes = 0;
  for (const UnreadableRange& range : earlierUnreadable_) bytes += range.length;
  return bytes;
}

void CardRun::ShowProgress(std::uint64_t done, bool force) {
  if (!progress_) return;
  const SteadyTime now = console_.Now();
  const unsigned columns = console_.ErrorColumns();
  std::optional<std::string> line = force ? progress_->Line(done, pieces_, now, columns)
                                          : progress_->Update(done, pieces_, now, columns);
  if (line) console_.WriteError(*line);
  if (force) console_.WriteError("\n");
}

// One line: "markcard: 412 pieces, 2.1 GB of images in 61.3 GB of pieces;
// 64.0 GB read in 512.3 s (124.9 MB/s); report in 'card/report.xml'".
// Trimmed, the pieces hold less than they span: the line says what was
// written, and how much of it is images. Resumed, the bytes read are this
// run's, and the line says where it went on.
void CardRun::ShowSummary() {
  RunSummary run;
  run.photos = cut_ == PieceCut::kWholeImage;
  run.trim = options_.trim;
  run.pieces = tally_.records;
  run.reassembled = tally_.reassembled;
  run.incomplete = tally_.incomplete;
  run.notFullySearched = notSearched_.size();
  run.falseStarts = falseStarts_;
  run.pieceBytes = tally_.pieceBytes;
  run.imageBytes = tally_.imageBytes;
  run.piecesWithoutEnd = tally_.piecesWithoutEnd;
  // The search's reads count as the pass's do.
  run.bytesRead = bytesRead_ - readFrom_ + searchBytesRead_;
  run.seconds = std::chrono::duration<double>(console_.Now() - startedAt_).count();
  run.resumed = resumed_;
  run.resumedFrom = readFrom_;
  run.unreadableBytes = unreadableBytes_;
  run.reportPath = report_.Path();
  std::string line = SummaryLine(run);
  // For the one at the terminal, who will look through DIR as themselves.
  if (options_.runsAsRoot && !options_.handOver && console_.ErrorIsTerminal()) {
    line += "markcard: " + Quoted(output_.Dir()) + " and everything in it belong to root; " +
            "give them to the user who looks through them with: chown -R USER: " +
            Quoted(output_.Dir()) + "\n";
  }
  console_.WriteError(line);
}


namespace {

// The room a piece's record takes in the report once it has its name, and
// the workers have added its digest and image length.
std::uint64_t RoomForRecord(const PieceRecord& record) {
  // The name, the digest, and what the decoder's verdict adds.
  constexpr std::uint64_t kNameAndAddedByWorkers = 448;
  return FileObjectRecord(record).size() + kNameAndAddedByWorkers;
}

// A file grows by whole blocks of its file system: the records keep one
// to spare.
constexpr std::uint64_t kFileSystemBlock = 4096;

}  // namespace

// A record cut short by a full disk would leave the report unreadable
// after it: the run fails before it writes a record the disk has no room
// for, and the record waits.
CardResult CardRun::CheckRoomForRecord(const PieceRecord& record) {
  // A look at the room for each of many small pieces costs a twentieth of
  // the run: it is looked at again only once the pieces written since the
  // last look may have brought it near its end.
  constexpr std::uint64_t kLookAgainWithin = 64 << 20;
  const std::uint64_t writtenSince = pieceBytes_ - pieceBytesAtLook_;
  if (roomAtLook_ > writtenSince && roomAtLook_ - writtenSince > kLookAgainWithin) {
    return std::nullopt;
  }
  std::uint64_t freeBytes = 0;
  if (host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) != io_code::kOk) {
    return std::nullopt;
  }
  roomAtLook_ = freeBytes;
  pieceBytesAtLook_ = pieceBytes_;
  if (freeBytes >= RoomForRecord(record) + kFileSystemBlock) return std::nullopt;
  return WriteFailure(report_.Path(), io_code::kShortWrite);
}

// The pieces whose records wait for the workers lie in their folders
// already; a disk full of them may leave no room for their records, and a
// piece left without its record is carved again by a resumed run. So the
// newest of them give way, one by one, until the records of the rest fit:
// each piece left in DIR is then in the report.
void CardRun::GiveWayToWaitingRecords() {
  WaitForWorkers();
  // A record without a name stands for a false start, which takes no room.
  std::uint64_t needed = kFileSystemBlock;
  for (const PieceRecord& record : awaitingWorkers_) {
    if (!record.filename.empty()) needed += RoomForRecord(record);
  }
  std::uint64_t freeBytes = 0;
  while (!awaitingWorkers_.empty() &&
         host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) == io_code::kOk &&
         freeBytes < needed) {
    const PieceRecord& newest = awaitingWorkers_.back();
    if (!newest.filename.empty()) {
      needed -= RoomForRecord(newest);
      if (host_.RemoveIn(output_.Folder().handle, newest.filename.c_str()) != io_code::kOk) return;
    }
    awaitingWorkers_.pop_back();
  }
}


int CardRun::Fail(const CardFailure& failure) {
  failing_ = true;
  piece_.Abandon();
  // The pieces already in their folders still go into the report, if the
  // disk takes it.
  GiveWayToWaitingRecords();
  ReportFinishedPieces();
  if (progress_) console_.WriteError("\n");
  console_.WriteError(FailureMessage(failure));
  return card_status::kFailed;
}

// The pieces finished so far get their pages, so that a stopped run can be
// looked through as well; a resumed run writes them anew.
int CardRun::Stopped() {
  // As at the end: a run that put photos together makes its sheet from the
  // report, which tells which pieces they replaced. A stop is quick: no
  // thumbnail is made now.
  thumbnails_.MakeNoMore();
  CardResult failed = WriteSheet();
  // The report ends as a stopped run's: a resumed run takes from it where
  // the pass had got to, and need not read it again once it had ended.
  if (!failed && !reportCutShort_) {
    RunTail tail = TailSoFar();
    tail.end = RunEnd::kStopped;
    tail.passEnded = passEnded_;
    failed = report_.Append(ReportTail(tail));
  }
  if (progress_) console_.WriteError("\n");
  if (failed) console_.WriteError(FailureMessage(*failed));
  console_.WriteError("markcard: stopped; " + Quoted(report_.Path()) + " names the " +
                      std::to_string(pieces_) + " pieces finished so far; go on with " +
                      "'markcard --resume' and the same SOURCE and DIR\n");
  return card_status::kSignalBase + stopSignal_;
}

int RunCard(HostFiles& host, CardConsole& console, const CardOptions& options,
            const RunStart& start) {
  CardOptions shaped = options;
  if (options.resume) {
    if (CardResult refused = TakeShapeOfResumedRun(host, shaped)) {
      console.WriteError(FailureMessage(*refused));
      return card_status::kFailed;
    }
  }
  return CardRun(host, console, shaped, start).Run();
}
