#include "report/report_file.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

constexpr std::size_t kReportChunk = 64 * 1024;

}  // namespace

CardResult FeedReportFile(HostFiles& host, const std::string& path, ReportJournalReader& reader) {
  FileHandle file = kNoFile;
  if (IoCode code = host.OpenForReading(path.c_str(), &file)) {
    return CardFailure{"cannot open " + Quoted(path), code, ""};
  }
  std::array<std::uint8_t, kReportChunk> chunk;
  for (;;) {
    std::size_t delivered = 0;
    if (IoCode code = host.Read(file, chunk, &delivered)) {
      host.Close(file);
      return CardFailure{"cannot read " + Quoted(path), code, ""};
    }
    if (delivered == 0) break;
    reader.Feed(std::span(chunk.data(), delivered));
  }
  host.Close(file);
  return std::nullopt;
}
