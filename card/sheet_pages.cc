#include "card/sheet_pages.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
  if (code == io_code::kOk && stored < text.size()) code = io_code::kShortWrite;
  const IoCode closed = host.Close(file);
  if (code == io_code::kOk) code = closed;
  if (code != io_code::kOk) {
    return CardFailure{"cannot write " + Quoted(path), code,
                       "free some space, then go on with --resume"};
  }
  return std::nullopt;
}

class SheetWriter {
 public:
  SheetWriter(HostFiles& host, const OutputFolder& output, std::uint64_t pieceCount)
      : host_(host), output_(output) {
    head_.pieceCount = pieceCount;
  }

  // Every record comes after the report's head: the run it describes is
  // known by the first one.
  void Take(const PieceRecord& record, const RunDescription& run) {
    if (failure_) return;
    if (!runKnown_) {
      head_.run = run;
      runKnown_ = true;
    }
    const std::uint32_t folder = FolderNumberOf(record.filename);
    if (folder != folder_ && !folderPieces_.empty()) failure_ = WriteFolderPage();
    folder_ = folder;
    if (folder == 1) firstFolderPieces_.push_back(record);
    folderPieces_.push_back(record);
  }

  CardResult Finish(const RunDescription& run) {
    if (failure_) return failure_;
    if (!runKnown_) head_.run = run;
    if (!folderPieces_.empty()) {
      if (CardResult failed = WriteFolderPage()) return failed;
    }
    return ReplaceTextFile(host_, output_.Path("index.html"), TopPage(head_, firstFolderPieces_));
  }

 private:
  CardResult WriteFolderPage() {
    const std::string page = FolderPage(head_, folder_, folderPieces_);
    folderPieces_.clear();
    return ReplaceTextFile(host_, output_.Path(FolderPagePath(folder_)), page);
  }

  HostFiles& host_;
  const OutputFolder& output_;
  SheetHead head_;
  bool runKnown_ = false;
  std::uint32_t folder_ = 0;
  std::vector<PieceRecord> folderPieces_;
  std::vector<PieceRecord> firstFolderPieces_;
  CardResult failure_;
};

}  // namespace

CardResult WriteSheetPages(HostFiles& host, const OutputFolder& output, std::uint64_t pieceCount) {
  const std::string reportPath = output.Path(OutputFolder::kReportName);
  SheetWriter sheet(host, output, pieceCount);
  std::optional<ReportJournalReader> reader;
  reader.emplace([&](const PieceRecord& record) { sheet.Take(record, reader->Run()); });
  if (CardResult failed = FeedReportFile(host, reportPath, *reader)) return failed;
  reader->Finish();
  return sheet.Finish(reader->Run());
}
