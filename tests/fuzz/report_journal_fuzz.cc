// Feeds any bytes to the report reader, whole and in two pieces at every
// split the input names: it must never crash, must give the same account
// either way, and must keep no more of the report than it was given. A
// report it accepts must also come back as the same bytes when its parts
// are written again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "report/dfxml_report.h"
#include "report/report_journal.h"

namespace {

struct Account {
  ReportJournal journal;
  std::vector<PieceRecord> records;
};

Account Read(std::string_view bytes, std::size_t split) {
  Account account;
  ReportJournalReader reader([&](const PieceRecord& record) { account.records.push_back(record); });
  reader.Feed(bytes.substr(0, split));
  reader.Feed(bytes.substr(split));
  account.journal = reader.Finish();
  return account;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Account whole = Read(bytes, size);
  const Account split = Read(bytes, size == 0 ? 0 : data[0] % size);
  if (whole.records != split.records || whole.journal.keptLength != split.journal.keptLength ||
      whole.journal.error != split.journal.error) {
    std::abort();
  }
  if (whole.journal.keptLength > size) std::abort();
  if (whole.journal.error == ReportJournalError::kNone && whole.journal.headComplete) {
    std::string again = ReportHead(whole.journal.run);
    for (const PieceRecord& record : whole.records) again += FileObjectRecord(record);
    if (bytes.substr(0, whole.journal.keptLength) != again) std::abort();
  }
  return 0;
}
