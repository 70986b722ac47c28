/*
 * Reads the report in `options.dir` and copies the piece type, layout, trim and digest settings of
 * its run into `options`. Options given explicitly are compared first, and the first that
 * disagrees ends in a refusal with `options` still untouched. The small helpers only word that
 * refusal.
 */
#include "card/run_shape.h"

#include "card/command_line.h"
#include "card/output_folder.h"
#include "common/text_file.h"
#include "report/report_file.h"
#include "report/report_journal.h"

namespace {

std::string TypeName(PieceType type) { return std::string(PieceTypeWord(type)); }

std::string LayoutName(PieceLayout layout) {
  return layout == PieceLayout::kFolders ? "folders" : "numbered";
}

CardFailure Refusal(const CardOptions& options, const std::string& option,
                    const std::string& recorded) {
  return CardFailure{"the run in " + Quoted(options.dir) + " was started " + recorded +
                         "; it cannot go on with " + option,
                     io_code::kOk, "resume it without " + option + ", or start a new run"};
}

}  // namespace

CardResult TakeShapeOfResumedRun(HeldFolders& host, CardOptions& options) {
  // Read as the resume reads it: inside the held DIR, never through a
  // link; the resume holds DIR again and checks it for itself.
  OutputFolder output(host, options.dir);
  // A CardResult holds a value on failure, so a true result here means DIR could not be held.
  // Returning nullopt is then no failure to the caller, as in the early returns below.
  if (output.Hold()) return std::nullopt;
  TextFile report(host, output.Folder(), std::string(OutputFolder::kReportName));
  if (report.OpenExisting()) return std::nullopt;
  // No record callback: only the run described in the report's head is wanted.
  ReportJournalReader reader(nullptr);
  if (FeedReportFile(host, report.Handle(), report.Path(), reader)) return std::nullopt;
  if (!reader.HeadComplete()) return std::nullopt;
  CardOptions recorded;
  if (const std::optional<PieceShape>& shape = reader.Run().shape) {
    recorded.type = shape->type;
    recorded.trim = shape->trim;
    recorded.makeDigests = shape->digests;
    recorded.layout = shape->layout;
  } else {
    // A report from before the types: its run carved JFIF pieces, and its
    // command line holds no --type.
    recorded = ShapeOfCommandLine(reader.Run().commandLine);
    recorded.type = PieceType::kJfif;
  }

  if (options.typeGiven && options.type != recorded.type) {
    return Refusal(options, "--type=" + TypeName(options.type),
                   "with --type=" + TypeName(recorded.type));
  }
  // Only asking for trim can clash. A trimmed run resumed without --trim passes here and gets
  // `trim` from the report below; digests work the same way, with --no-hash.
  if (options.trimGiven && !recorded.trim) return Refusal(options, "--trim", "without --trim");
  if (options.noHashGiven && recorded.makeDigests) {
    return Refusal(options, "--no-hash", "with digests");
  }
  if (options.layoutGiven && options.layout != recorded.layout) {
    return Refusal(options, "--layout=" + LayoutName(options.layout),
                   "with --layout=" + LayoutName(recorded.layout));
  }
  // Assigned only after every check has passed, so a refusal never leaves `options` half changed.
  options.type = recorded.type;
  options.layout = recorded.layout;
  options.trim = recorded.trim;
  options.makeDigests = recorded.makeDigests;
  return std::nullopt;
}
