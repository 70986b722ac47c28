#include "card/card_run.h"

#include "card/card_run_steps.h"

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
    if (CardResult failed = cutter_->CutWindow(pass_, pass_.SettledEnd())) return failed;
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
