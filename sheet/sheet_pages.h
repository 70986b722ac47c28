#pragma once

#include <cstdint>
#include <vector>

#include "card/card_failure.h"
#include "card/output_folder.h"
#include "card/piece_record.h"
#include "host/host_files.h"

// The contact sheet, written from the records that go into the report, in
// their order: each folder's page as soon as the next folder begins, the
// last folder's and the first page, DIR/index.html, at the end. It holds
// the records of one folder at a time, and those of folder 0001 for the
// first page. Pages that an earlier, interrupted end of the run left are
// replaced.
class SheetPages {
 public:
  SheetPages(HostFiles& host, const OutputFolder& output) : host_(host), output_(output) {}

  // The run the pages tell of; needed before the first page is written.
  void SetRun(const RunDescription& run) { run_ = run; }
  CardResult Take(const PieceRecord& record);
  CardResult Finish();

 private:
  CardResult WriteFolderPage();

  HostFiles& host_;
  const OutputFolder& output_;
  RunDescription run_;
  std::uint64_t pieces_ = 0;
  std::uint32_t folder_ = 0;
  std::vector<PieceRecord> folderPieces_;
  std::vector<PieceRecord> firstFolderPieces_;
};

// The whole sheet from the report file, read once: for a resumed run, whose
// earlier pieces the run itself never saw.
CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output);
