#include "card/sheet_pages.h"

#include <optional>
#include <string>

#include "card/contact_sheet.h"
#include "card/piece_folders.h"
#include "card/report_file.h"
#include "card/report_journal.h"
#include "card/text_file.h"

CardResult SheetPages::Take(const PieceRecord& record) {
  const std::uint32_t folder = FolderNumberOf(record.filename);
  ++pieces_;
  // The piece that begins a folder: the one before it is complete, and its
  // page can say that a next folder exists.
  if (folder != folder_ && !folderPieces_.empty()) {
    if (CardResult failed = WriteFolderPage()) return failed;
  }
  folder_ = folder;
  if (folder == 1) firstFolderPieces_.push_back(record);
  folderPieces_.push_back(record);
  return std::nullopt;
}

CardResult SheetPages::Finish() {
  if (!folderPieces_.empty()) {
    if (CardResult failed = WriteFolderPage()) return failed;
  }
  const SheetHead head{run_, pieces_};
  return ReplaceTextFile(host_, output_.Path("index.html"), TopPage(head, firstFolderPieces_));
}

CardResult SheetPages::WriteFolderPage() {
  const SheetHead head{run_, pieces_};
  const std::string page = FolderPage(head, folder_, folderPieces_);
  folderPieces_.clear();
  return ReplaceTextFile(host_, output_.Path(FolderPagePath(folder_)), page);
}

CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output) {
  SheetPages sheet(host, output);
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
  if (CardResult failed = FeedReportFile(host, output.Path(OutputFolder::kReportName), *reader)) {
    return failed;
  }
  if (failure) return failure;
  sheet.SetRun(reader->Finish().run);
  return sheet.Finish();
}
