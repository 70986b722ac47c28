#include "report/report_without_replaced.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/text_file.h"
#include "report/report_file.h"
#include "report/report_journal.h"

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

// Where a record lies in the report: from its first byte to the byte after
// its closing line.
struct ReportSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The spans of the records of the replaced pieces, in the order of the
// report.
CardResult FindReplacedRecords(HeldFolders& host, FileHandle report, const std::string& shown,
                               const std::vector<std::string>& replaced,
                               std::vector<ReportSpan>* spans) {
  std::optional<ReportJournalReader> reader;
  reader.emplace([&](const PieceRecord& record) {
    if (std::binary_search(replaced.begin(), replaced.end(), record.filename)) {
      spans->push_back({reader->LastRecordOffset(), reader->LastRecordEnd()});
    }
  });
  if (CardResult failed = FeedReportFile(host, report, shown, *reader)) return failed;
  const ReportJournal& journal = reader->Finish();
  if (journal.error != ReportJournalError::kNone || !journal.tailComplete) {
    return CardFailure{"cannot write " + Quoted(shown) + " without the replaced pieces",
                       io_code::kOk,
                       "it does not read back as written: " +
                           std::string(ReportJournalErrorText(journal.error))};
  }
  return std::nullopt;
}

// Appends to `to` the bytes of `chunk`, which starts at `offset` in the
// report, that lie in none of `spans`; `next` is the first span that may
// still reach into this chunk or a later one.
CardResult CopyOutside(std::span<const std::uint8_t> chunk, std::uint64_t offset,
                       const std::vector<ReportSpan>& spans, std::size_t* next, TextFile& to) {
  std::uint64_t at = offset;
  const std::uint64_t chunkEnd = offset + chunk.size();
  while (at < chunkEnd) {
    while (*next < spans.size() && spans[*next].end <= at) ++*next;
    if (*next < spans.size() && spans[*next].start <= at) {
      at = std::min(spans[*next].end, chunkEnd);
      continue;
    }
    const std::uint64_t stop =
        *next < spans.size() ? std::min(spans[*next].start, chunkEnd) : chunkEnd;
    const auto* from = reinterpret_cast<const char*>(chunk.data() + (at - offset));
    if (CardResult failed = to.Append(std::string_view(from, stop - at))) return failed;
    at = stop;
  }
  return std::nullopt;
}

CardResult CopyWithout(HeldFolders& host, FileHandle report, const std::string& shown,
                       const std::vector<ReportSpan>& spans, TextFile& to) {
  if (IoCode code = host.Seek(report, 0)) {
    return CardFailure{"cannot read " + Quoted(shown), code, ""};
  }
  std::array<std::uint8_t, kCopyChunk> chunk;
  std::uint64_t offset = 0;
  std::size_t next = 0;
  for (;;) {
    std::size_t delivered = 0;
    if (IoCode code = host.Read(report, chunk, &delivered)) {
      return CardFailure{"cannot read " + Quoted(shown), code, ""};
    }
    if (delivered == 0) return std::nullopt;
    if (CardResult failed = CopyOutside(std::span(chunk.data(), delivered), offset, spans, &next,
                                        to)) {
      return failed;
    }
    offset += delivered;
  }
}

}  // namespace

CardResult LeaveOutReplacedRecords(HeldFolders& host, const RunFolder& folder,
                                   const std::string& name,
                                   const std::vector<std::string>& replaced) {
  if (replaced.empty()) return std::nullopt;
  TextFile report(host, folder, name);
  if (CardResult failed = report.OpenExisting()) return failed;
  std::vector<ReportSpan> spans;
  if (CardResult failed = FindReplacedRecords(host, report.Handle(), report.Path(), replaced,
                                              &spans)) {
    return failed;
  }
  if (spans.empty()) return std::nullopt;
  const std::string pending = PendingName(name);
  // What an interrupted run left under the pending name goes; a link there
  // goes itself, and what it leads to stays.
  host.RemoveIn(folder.handle, pending.c_str());
  TextFile anew(host, folder, pending);
  if (CardResult failed = anew.Create()) return failed;
  if (CardResult failed = CopyWithout(host, report.Handle(), report.Path(), spans, anew)) {
    return failed;
  }
  if (CardResult failed = anew.Close()) return failed;
  // Closed first: a file open elsewhere cannot be replaced on every host.
  if (CardResult failed = report.Close()) return failed;
  if (IoCode code = host.RenameIn(folder.handle, pending.c_str(), name.c_str(), true)) {
    return CardFailure{"cannot name " + Quoted(folder.Shown(name)), code, ""};
  }
  return std::nullopt;
}
