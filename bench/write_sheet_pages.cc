// Writes the contact sheet of a finished markcard run again, as markcard
// writes it during and at the end of each run, from the records of its
// report, and prints the median and the fastest of RUNS timings in
// milliseconds, on one line: the share of a run that the sheet takes, which
// no switch of markcard leaves out.
//   write_sheet_pages DIR PIECES [RUNS]
// DIR is the output folder of a finished run of PIECES pieces. Its records
// are read from the report first, untimed, as the run has them in hand.
// Its pages are removed before each timing, untimed, so that each is made
// anew as in markcard's run; they are written again with the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card/output_folder.h"
#include "common/card_failure.h"
#include "common/piece_folders.h"
#include "common/text_file.h"
#include "host/this_platform_host_files.h"
#include "report/report_file.h"
#include "report/report_journal.h"
#include "sheet/contact_sheet.h"
#include "sheet/sheet_pages.h"

namespace {

void RemovePages(HostFiles& host, const OutputFolder& output, std::uint64_t pieceCount) {
  host.RemoveIn(output.Folder().handle, "index.html");
  const std::uint64_t folders = (pieceCount + kPiecesPerFolder - 1) / kPiecesPerFolder;
  for (std::uint64_t folder = 1; folder <= folders; ++folder) {
    host.RemoveIn(output.Folder().handle,
                  FolderPagePath(static_cast<std::uint32_t>(folder)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_sheet_pages DIR PIECES [RUNS]\n");
    return 2;
  }
  const std::uint64_t pieceCount = std::strtoull(argv[2], nullptr, 10);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  HostFiles& host = ThisPlatformHostFiles();
  OutputFolder output(host, argv[1]);
  std::vector<PieceRecord> records;
  ReportJournalReader reader([&](const PieceRecord& record) { records.push_back(record); });
  TextFile report(host, output.Folder(), std::string(OutputFolder::kReportName));
  CardResult failed = output.Hold();
  if (!failed) failed = report.OpenExisting();
  if (!failed) failed = FeedReportFile(host, report.Handle(), report.Path(), reader);
  if (failed) {
    std::fprintf(stderr, "write_sheet_pages: %s", FailureMessage(*failed).c_str());
    return 1;
  }
  const RunDescription description = reader.Finish().run;
  if (records.size() != pieceCount) {
    std::fprintf(stderr, "write_sheet_pages: the report names %zu pieces, not %llu\n",
                 records.size(), static_cast<unsigned long long>(pieceCount));
    return 1;
  }
  std::vector<double> milliseconds;
  for (int run = 0; run < runs; ++run) {
    RemovePages(host, output, pieceCount);
    const auto start = std::chrono::steady_clock::now();
    SheetPages sheet(host, output.Folder());
    sheet.SetRun(description);
    for (const PieceRecord& record : records) {
      if (!failed) failed = sheet.Take(record);
    }
    if (!failed) failed = sheet.Finish();
    const auto end = std::chrono::steady_clock::now();
    if (failed) {
      std::fprintf(stderr, "write_sheet_pages: %s", FailureMessage(*failed).c_str());
      return 1;
    }
    milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%.2f %.2f\n", milliseconds[milliseconds.size() / 2], milliseconds.front());
  return 0;
}
