#include "sheet/sheet_pages.h"

#include <optional>

#include "common/piece_folders.h"
#include "common/text_file.h"
#include "sheet/contact_sheet.h"

CardResult SheetPages::Take(const PieceRecord& record, std::uint32_t placedIn) {
  const std::uint32_t numbered = FolderNumberOf(record.filename);
  const std::uint32_t folder = numbered != 0 ? numbered : placedIn;
  // A name no piece folder holds counts nowhere; markcard makes none.
  if (folder != 0) {
    if (piecesInFolders_.size() < folder) piecesInFolders_.resize(folder, 0);
    ++piecesInFolders_[folder - 1];
  }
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
  return ReplaceTextFile(host_, runFolder_, "index.html",
                         TopPage(Head(), firstFolderPieces_, firstFolderLooks_));
}

CardResult SheetPages::WriteFolderPage() {
  folderLooks_.clear();
  if (thumbnails_ != nullptr) {
    if (CardResult failed = thumbnails_->LooksOf(folderPieces_, &folderLooks_)) {
      return failed;
    }
  }
  if (folder_ == 1) firstFolderLooks_ = folderLooks_;
  const std::string page = FolderPage(Head(), folder_, folderPieces_, folderLooks_);
  folderPieces_.clear();
  folderLooks_.clear();
  return ReplaceTextFile(host_, runFolder_, FolderPagePath(folder_), page);
}
