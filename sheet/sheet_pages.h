#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"
#include "common/run_folder.h"
#include "host/held_folders.h"
#include "sheet/contact_sheet.h"
#include "sheet/sheet_thumbnails.h"

// The contact sheet, written from the records that go into the report, in
// their order: each folder's page as soon as the next folder begins, the
// last folder's and the first page, DIR/index.html, at the end. It holds
// the records of one folder at a time, and those of folder 0001 for the
// first page, and counts the pieces of each folder as they come. Pages that
// an earlier, interrupted end of the run left are replaced. A folder's
// looks (thumbnails and dates taken) are asked for together, as its page
// is written, while its pieces' bytes are still fresh in the host's cache.
class SheetPages {
 public:
  // `folder` is the run's folder, DIR, that the pages and the piece folders
  // lie in.
  // `thumbnails`, where given, makes the pieces' thumbnails and reads their
  // dates taken; without it each piece is shown by its own file, dated by
  // its file system record alone.
  SheetPages(HeldFolders& host, const RunFolder& folder, SheetThumbnails* thumbnails = nullptr)
      : host_(host), runFolder_(folder), thumbnails_(thumbnails) {}

  // The run the pages tell of; needed before the first page is written.
  void SetRun(const RunDescription& run) { run_ = run; }
  // The pieces that hold the same photo as others, which each page marks;
  // they must be known before the first page is written, and outlive the
  // pages.
  void SetSamePhotos(const SamePhotoMarks* marks) { samePhotos_ = marks; }
  // A piece goes onto the page of the numbered folder its name gives; a
  // photo that --layout=folders put in its original folder, onto that of
  // `placedIn`, the numbered folder its place in the run gives.
  CardResult Take(const PieceRecord& record, std::uint32_t placedIn = 0);
  CardResult Finish();

 private:
  CardResult WriteFolderPage();
  SheetHead Head() const { return SheetHead{run_, piecesInFolders_, samePhotos_}; }
  HeldFolders& host_;
  const RunFolder& runFolder_;
  SheetThumbnails* thumbnails_;
  RunDescription run_;
  const SamePhotoMarks* samePhotos_ = nullptr;
  // Each folder's count so far, folder 0001's first.
  std::vector<std::uint64_t> piecesInFolders_;
  std::uint32_t folder_ = 0;
  // The records of the folder under way, and their looks.
  std::vector<PieceRecord> folderPieces_;
  std::vector<PieceLook> folderLooks_;
  std::vector<PieceRecord> firstFolderPieces_;
  std::vector<PieceLook> firstFolderLooks_;
};
