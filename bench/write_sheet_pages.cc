// Writes the contact sheet of a finished markcard run again, as markcard
// writes it at the end of each run, and prints the median and the fastest
// of RUNS timings in milliseconds, on one line: the share of a run that the
// sheet takes, which no switch of markcard leaves out.
//   write_sheet_pages DIR PIECES [RUNS]
// DIR is the output folder of a finished run of PIECES pieces. Its pages
// are removed before each timing, untimed, so that each is made anew as in
// markcard's run (replacing a page also frees its old blocks); they are
// written again with the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card/card_failure.h"
#include "card/contact_sheet.h"
#include "card/output_folder.h"
#include "card/piece_folders.h"
#include "card/sheet_pages.h"
#include "host/this_platform_host_files.h"

namespace {

void RemovePages(HostFiles& host, const OutputFolder& output, std::uint64_t pieceCount) {
  host.Remove(output.Path("index.html").c_str());
  const std::uint64_t folders = (pieceCount + kPiecesPerFolder - 1) / kPiecesPerFolder;
  for (std::uint64_t folder = 1; folder <= folders; ++folder) {
    host.Remove(output.Path(FolderPagePath(static_cast<std::uint32_t>(folder))).c_str());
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
  const OutputFolder output(host, argv[1]);
  std::vector<double> milliseconds;
  for (int run = 0; run < runs; ++run) {
    RemovePages(host, output, pieceCount);
    const auto start = std::chrono::steady_clock::now();
    if (CardResult failed = WriteSheetPages(host, output, pieceCount)) {
      std::fprintf(stderr, "write_sheet_pages: %s\n", FailureMessage(*failed).c_str());
      return 1;
    }
    const auto end = std::chrono::steady_clock::now();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%.2f %.2f\n", milliseconds[milliseconds.size() / 2], milliseconds.front());
  return 0;
}
