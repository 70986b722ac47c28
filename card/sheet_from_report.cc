#include "card/sheet_from_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "report/report_file.h"
#include "report/report_journal.h"
#include "sheet/sheet_pages.h"

CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output, FileHandle report,
                                     PieceThumbnails& thumbnails) {
  // The pieces that photos put back together replaced: their records stay
  // in the report, but their files are gone. A first reading finds them.
  std::vector<std::string> replaced;
  ReportJournalReader names([&](const PieceRecord& record) {
    if (record.replaces) replaced.push_back(*record.replaces);
  });
  if (CardResult failed =
          FeedReportFile(host, report, output.Path(OutputFolder::kReportName), names)) {
    return failed;
  }
  std::sort(replaced.begin(), replaced.end());
  for (const std::string& name : replaced) thumbnails.Forget(name);
  thumbnails.KeepWritten();
  SheetPages sheet(host, output.Folder(), &thumbnails);
  CardResult failure;
  std::optional<ReportJournalReader> reader;
  bool runKnown = false;
  // Every record comes after the report's head: the run it describes is
  // known by the first one.
  reader.emplace([&](const PieceRecord& record) {
    if (failure || std::binary_search(replaced.begin(), replaced.end(), record.filename)) return;
    if (!runKnown) {
      sheet.SetRun(reader->Run());
      runKnown = true;
    }
    failure = sheet.Take(record);
  });
  if (CardResult failed =
          FeedReportFile(host, report, output.Path(OutputFolder::kReportName), *reader)) {
    return failed;
  }
  if (failure) return failure;
  sheet.SetRun(reader->Finish().run);
  return sheet.Finish();
}
