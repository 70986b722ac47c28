#include "report/report_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace {

constexpr std::size_t kReportChunk = 64 * 1024;

}  // namespace

CardResult FeedReportFile(FileReading& host, FileHandle file, const std::string& shown,
                          ReportJournalReader& reader) {
  if (IoCode code = host.Seek(file, 0)) {
    return CardFailure{"cannot read " + Quoted(shown), code, ""};
  }
  std::array<std::uint8_t, kReportChunk> chunk;
  for (;;) {
    std::size_t delivered = 0;
    if (IoCode code = host.Read(file, chunk, &delivered)) {
      return CardFailure{"cannot read " + Quoted(shown), code, ""};
    }
    if (delivered == 0) break;
    reader.Feed(std::span(chunk.data(), delivered));
  }
  return std::nullopt;
}

CardResult ReadReplacedPieces(FileReading& host, FileHandle file, const std::string& shown,
                              std::vector<std::string>* replaced) {
  replaced->clear();
  ReportJournalReader reader([&](const PieceRecord& record) {
    if (record.replaces) replaced->push_back(*record.replaces);
  });
  if (CardResult failed = FeedReportFile(host, file, shown, reader)) return failed;
  std::sort(replaced->begin(), replaced->end());
  return std::nullopt;
}
