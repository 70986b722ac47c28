#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"
#include "common/run_folder.h"
#include "host/host_files.h"

// The contact sheet, written from the records that go into the report, in
// their order: each folder's page as soon as the next folder begins, the
// last folder's and the first page, DIR/index.html, at the end. It holds
// the records of one folder at a time, and those of folder 0001 for the
// first page. Pages that an earlier, interrupted end of the run left are
// replaced.
class SheetPages {
 public:
  // `folder` is the run's folder, DIR, that the pages and the piece folders
  // lie in.
  SheetPages(HostFiles& host, const RunFolder& folder) : host_(host), runFolder_(folder) {}

  // The run the pages tell of; needed before the first page is written.
  void SetRun(const RunDescription& run) { run_ = run; }
  CardResult Take(const PieceRecord& record);
  CardResult Finish();

 private:
  CardResult WriteFolderPage();
  HostFiles& host_;
  const RunFolder& runFolder_;
  RunDescription run_;
  std::uint64_t pieces_ = 0;
  std::uint32_t folder_ = 0;
  std::vector<PieceRecord> folderPieces_;
  std::vector<PieceRecord> firstFolderPieces_;
};
