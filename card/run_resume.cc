#include "card/run_resume.h"

#include <algorithm>

#include "card/piece_rule.h"
#include "common/piece_folders.h"
#include "report/report_file.h"
#include "report/report_journal.h"

namespace {

// Takes each record's share of the resume point as the reader hands it out.
class RecordTally {
 public:
  explicit RecordTally(ResumePoint& point) : point_(point) {}

  void Take(const PieceRecord& record) {
    // A piece file holds its span of the source, or, trimmed, the head of
    // it; either way the next piece starts at 1024 bytes or more past its
    // start, and no start lies between there and its end.
    point_.readFrom =
        std::max(record.imgOffset + record.size, record.imgOffset + PieceRule::kMinimumPieceLength);
    point_.pieceBytes += record.size;
    point_.piecesEnd = record.imgOffset + record.size;
    if (record.incomplete) ++point_.incompletePieces;
    point_.falseStarts += record.falseStartsBefore;
    if (record.imageLength) {
      point_.imageBytes += *record.imageLength;
    } else {
      ++point_.piecesWithoutEnd;
    }
    for (const ByteRun& run : record.runs) {
      if (run.zeroFill)
        AddUnreadable(point_.unreadable, UnreadableRange{run.imgOffset, run.length});
    }
    const std::uint32_t folder = FolderNumberOf(record.filename);
    if (folder != point_.lastFolder) point_.namesInLastFolder.clear();
    point_.lastFolder = folder;
    point_.namesInLastFolder.push_back(record.filename.substr(record.filename.find('/') + 1));
  }

 private:
  ResumePoint& point_;
};

CardResult CheckSameRun(const ReportJournal& journal, const OutputFolder& output,
                        const std::string& source, std::uint64_t sourceSize) {
  if (journal.run.sourcePath != source) {
    return CardFailure{Quoted(output.Dir()) + " holds the run of another source, " +
                           Quoted(journal.run.sourcePath),
                       io_code::kOk,
                       "name that source to go on with it, or start a new run in an empty folder"};
  }
  if (journal.run.sourceSize != sourceSize) {
    return CardFailure{
        Quoted(source) + " holds " + std::to_string(sourceSize) + " bytes, but the run in " +
            Quoted(output.Dir()) + " carved " + std::to_string(journal.run.sourceSize),
        io_code::kOk, "it is not the same source; start a new run in an empty folder"};
  }
  return std::nullopt;
}

}  // namespace

CardResult ReadResumePoint(HostFiles& host, const OutputFolder& output, const std::string& source,
                           std::uint64_t sourceSize, ResumePoint* point) {
  *point = ResumePoint{};
  PathKind kind = PathKind::Missing;
  if (IoCode code = host.QueryPath(output.Dir().c_str(), &kind)) {
    return CardFailure{"cannot look at " + Quoted(output.Dir()), code, ""};
  }
  if (kind == PathKind::File) {
    return CardFailure{Quoted(output.Dir()) + " is a file, not a folder", io_code::kOk, ""};
  }
  const std::string reportPath = output.Path(OutputFolder::kReportName);
  PathKind reportKind = PathKind::Missing;
  if (kind == PathKind::FolderWithEntries) host.QueryPath(reportPath.c_str(), &reportKind);
  if (reportKind != PathKind::File) {
    return CardFailure{Quoted(output.Dir()) + " holds no run to resume", io_code::kOk,
                       "start the run without --resume"};
  }

  RecordTally tally(*point);
  ReportJournalReader reader([&](const PieceRecord& record) { tally.Take(record); });
  if (CardResult failed = FeedReportFile(host, reportPath, reader)) return failed;
  const ReportJournal& journal = reader.Finish();
  if (journal.error != ReportJournalError::kNone) {
    return CardFailure{Quoted(reportPath) + " cannot be resumed from: " +
                           std::string(ReportJournalErrorText(journal.error)) + " at byte " +
                           std::to_string(journal.errorOffset),
                       io_code::kOk, "start a new run in an empty folder"};
  }
  point->headComplete = journal.headComplete;
  if (!journal.headComplete) return std::nullopt;
  if (CardResult failed = CheckSameRun(journal, output, source, sourceSize)) return failed;
  point->finished = journal.tailComplete;
  point->finishedWithUnreadable = journal.tailComplete && !journal.tail.unreadable.empty();
  point->keptLength = journal.keptLength;
  point->pieceCount = journal.recordCount;
  return std::nullopt;
}

CardResult RemoveUnreportedPieces(HostFiles& host, const OutputFolder& output,
                                  const ResumePoint& point) {
  const std::string unfinished = output.Path(OutputFolder::kUnfinishedPieceName);
  PathKind kind = PathKind::Missing;
  host.QueryPath(unfinished.c_str(), &kind);
  if (kind == PathKind::File) {
    if (IoCode code = host.Remove(unfinished.c_str())) {
      return CardFailure{"cannot remove " + Quoted(unfinished), code, ""};
    }
  }
  // Only the folder of the last reported piece, and those after it, can
  // hold pieces that the report does not name yet.
  std::vector<std::string> entries;
  for (std::uint32_t number = point.lastFolder;; ++number) {
    const std::string folder = output.Path(PieceFolderName(number));
    PathKind folderKind = PathKind::Missing;
    host.QueryPath(folder.c_str(), &folderKind);
    if (folderKind == PathKind::Missing || folderKind == PathKind::File) break;
    if (IoCode code = host.ListFolder(folder.c_str(), &entries)) {
      return CardFailure{"cannot look at " + Quoted(folder), code, ""};
    }
    const bool holdsReported = number == point.lastFolder;
    for (const std::string& entry : entries) {
      const auto& named = point.namesInLastFolder;
      if (holdsReported && std::find(named.begin(), named.end(), entry) != named.end()) continue;
      const std::string path = folder + "/" + entry;
      if (IoCode code = host.Remove(path.c_str())) {
        return CardFailure{"cannot remove " + Quoted(path), code, ""};
      }
    }
  }
  return std::nullopt;
}
