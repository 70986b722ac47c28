/*
 * Builds the closing line of a run from its counters alone. The run's kind picks one of two
 * openings, photos or pieces; the time, rate, resumed bytes, unreadable bytes and report path then
 * follow in the same form for both.
 */
#include "card/summary_line.h"

#include <cstdio>

#include "common/byte_count.h"
#include "common/card_failure.h"

namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

// A reassembled photo is counted in `pieces` beside the piece it replaced, so it is subtracted
// once: 10 pieces with 1 reassembled read "9 photos (1 reassembled)". The subtraction is unsigned
// and needs `reassembled` to be no more than `pieces`.
std::string PhotoCounts(const RunSummary& run) {
  std::string line = Counted(run.pieces - run.reassembled, " photo", " photos");
  std::string counts;
  if (run.reassembled > 0) counts = std::to_string(run.reassembled) + " reassembled";
  if (run.incomplete > 0) {
    counts += (counts.empty() ? "" : ", ") + std::to_string(run.incomplete) + " incomplete";
  }
  if (run.notFullySearched > 0) {
    counts += ", " + std::to_string(run.notFullySearched) + " of them not fully searched";
  }
  if (!counts.empty()) line += " (" + counts + ")";
  line += ", " + Counted(run.falseStarts, " false start", " false starts");
  line += " passed over, " + HumanBytes(run.pieceBytes) + " written";
  return line;
}

std::string PieceCounts(const RunSummary& run) {
  std::string line = Counted(run.pieces, " piece, ", " pieces, ");
  if (run.trim) {
    line += HumanBytes(run.pieceBytes) + " written, " + HumanBytes(run.imageBytes) + " of it images";
  } else {
    line += HumanBytes(run.imageBytes) + " of images in " + HumanBytes(run.pieceBytes) + " of pieces";
  }
  // Without an image end there is nowhere to trim, hence the extra words in a trimmed run.
  if (run.piecesWithoutEnd > 0) {
    line += " (" + std::to_string(run.piecesWithoutEnd) + " with no image end";
    line += run.trim ? ", copied whole)" : ")";
  }
  return line;
}

}  // namespace

std::string SummaryLine(const RunSummary& run) {
  std::string line = "markcard: " + (run.photos ? PhotoCounts(run) : PieceCounts(run));
  char timing[64];
  std::snprintf(timing, sizeof timing, "%.1f s", run.seconds);
  line += "; " + HumanBytes(run.bytesRead) + " read in " + timing;
  // No rate for a run of zero seconds, which would divide by zero. 3000000 bytes in 2 s give "1.5
  // MB/s".
  if (run.seconds > 0) {
    const double rate = static_cast<double>(run.bytesRead) / run.seconds;
    line += " (" + HumanBytes(static_cast<std::uint64_t>(rate)) + "/s)";
  }
  if (run.resumed) {
    line += ", going on after the " + HumanBytes(run.resumedFrom) + " that earlier runs read";
  }
  if (run.unreadableBytes > 0) {
    line += "; " + HumanBytes(run.unreadableBytes) + " could not be read and count as zeros";
  }
  line += "; report in " + Quoted(run.reportPath) + "\n";
  return line;
}
