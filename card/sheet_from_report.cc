#include "card/sheet_from_report.h"

#include <optional>

#include "report/report_file.h"
#include "report/report_journal.h"
#include "sheet/sheet_pages.h"

CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output,
                                     FileHandle report) {
  SheetPages sheet(host, output.Folder());
  CardResult failure;
  std::optional<ReportJournalReader> reader;
  bool runKnown = false;
  // Every record comes after the report's head: the run it describes is
  // known by the first one.
  reader.emplace([&](const PieceRecord& record) {
    if (failure) return;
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
