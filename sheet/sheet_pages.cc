#include "sheet/sheet_pages.h"

#include <optional>

#include "common/piece_folders.h"
#include "common/text_file.h"
#include "sheet/contact_sheet.h"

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
  return ReplaceTextFile(host_, runFolder_, "index.html", TopPage(head, firstFolderPieces_));
}

CardResult SheetPages::WriteFolderPage() {
  const SheetHead head{run_, pieces_};
  const std::string page = FolderPage(head, folder_, folderPieces_);
  folderPieces_.clear();
  return ReplaceTextFile(host_, runFolder_, FolderPagePath(folder_), page);
}
