#include "card/sheet_from_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/piece_folders.h"
#include "report/report_file.h"
#include "report/report_journal.h"
#include "sheet/sheet_pages.h"

CardResult WriteSheetPagesFromReport(HeldFolders& host, const OutputFolder& output,
                                     FileHandle report, const std::vector<std::string>& replaced,
                                     PieceThumbnails& thumbnails,
                                     const SamePhotoMarks* samePhotos) {
  for (const std::string& name : replaced) thumbnails.Forget(name);
  thumbnails.KeepWritten();
  SheetPages sheet(host, output.Folder(), &thumbnails);
  sheet.SetSamePhotos(samePhotos);
  CardResult failure;
  std::optional<ReportJournalReader> reader;
  bool runKnown = false;
  // Every record comes after the report's head: the run it describes is
  // known by the first one.
  // Each record's place in the report gives the numbered folder it went
  // into first, whose page shows it wherever it lies now.
  std::uint64_t index = 0;
  reader.emplace([&](const PieceRecord& record) {
    const auto placedIn = static_cast<std::uint32_t>(index++ / kPiecesPerFolder + 1);
    if (failure || std::binary_search(replaced.begin(), replaced.end(), record.filename)) return;
    if (!runKnown) {
      sheet.SetRun(reader->Run());
      runKnown = true;
    }
    failure = sheet.Take(record, placedIn);
  });
  if (CardResult failed =
          FeedReportFile(host, report, output.Path(OutputFolder::kReportName), *reader)) {
    return failed;
  }
  if (failure) return failure;
  sheet.SetRun(reader->Finish().run);
  return sheet.Finish();
}
