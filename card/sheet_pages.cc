/*
 * Turns a stream of piece records into HTML pages and writes them through the host. Take gathers
 * the records of one folder and writes that folder's page once a record of another folder arrives,
 * so a folder's records must come together. Finish writes the last folder's page, then index.html
 * from the kept records of folder 1. WriteSheetPagesFromReport drives both from the report,
 * through a reader whose callback hands records to Take.
 */
#include "card/sheet_pages.h"

#include <optional>
#include <span>
#include <string>

#include "card/contact_sheet.h"
#include "card/piece_folders.h"
#include "card/report_file.h"
#include "card/report_journal.h"

namespace {

CardResult ReplaceTextFile(HostFiles& host, const std::string& path, const std::string& text) {
  FileHandle file = kNoFile;
  if (IoCode code = host.CreateTruncated(path.c_str(), kNoFile, &file)) {
    return CardFailure{"cannot create " + Quoted(path), code, ""};
  }
  std::size_t stored = 0;
  IoCode code = host.Write(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &stored);
  // A write can return kOk and still store fewer bytes, so the count is checked too.
  if (code == io_code::kOk && stored < text.size()) code = io_code::kShortWrite;
  const IoCode closed = host.Close(file);
  if (code == io_code::kOk) code = closed;
  if (code != io_code::kOk) {
    return CardFailure{"cannot write " + Quoted(path), code,
                       "free some space, then go on with --resume"};
  }
  return std::nullopt;
}

}  // namespace

CardResult SheetPages::Take(const PieceRecord& record) {
  const std::uint32_t folder = FolderNumberOf(record.filename);
  // Counted before the folder check, so the ended folder's page gets a total that includes the
  // next folder's first piece.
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
    // After a failure the remaining records are skipped, and the failure is returned once feeding
    // ends.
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
  // The last folder's page and index.html use the finished run; earlier pages had the run as it
  // stood at the first record.
  sheet.SetRun(reader->Finish().run);
  return sheet.Finish();
}
