#include "card/card_run_steps.h"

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
  run.pieces = reported_.tally.records;
  run.reassembled = reported_.tally.reassembled;
  run.incomplete = reported_.tally.incomplete;
  run.notFullySearched = notSearched_.size();
  run.falseStarts = falseStarts_;
  run.pieceBytes = reported_.tally.pieceBytes;
  run.imageBytes = reported_.tally.imageBytes;
  run.piecesWithoutEnd = reported_.tally.piecesWithoutEnd;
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
