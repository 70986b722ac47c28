/*
 * Composes the text and exit status that end a run. FinishRun asks once whether a break was
 * requested, and RunEnd settles the outcome from that, building a FatalReport only for a failure
 * without a break. The report is put together in place by helpers that each return the position
 * after what they wrote.
 */
#include "common/fatal_report.h"

#include <cstdint>

#include "host/host_process.h"

namespace {

constexpr std::string_view kPrefix = "Runtime error ";
constexpr std::string_view kAt = " at ";
constexpr std::string_view kEnd = ".\r\n";

char* PutText(char* out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

// Keeps the width at three digits: 2 gives "002", and 1234 would give "234".
char* PutDecimal3(char* out, unsigned value) {
  *out++ = static_cast<char>('0' + value / 100 % 10);
  *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

char* PutHex4(char* out, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
  return out;
}

}  // namespace

// The parts fill the 33 bytes exactly: 14 + 3 + 4 + 4 + 1 + 4 + 3.
FatalReport::FatalReport(IoCode code, ErrorLocation where) {
  char* out = text_.data();
  out = PutText(out, kPrefix);
  out = PutDecimal3(out, code);
  out = PutText(out, kAt);
  out = PutHex4(out, where.segment);
  *out++ = ':';
  out = PutHex4(out, where.offset);
  PutText(out, kEnd);
}

RunEnd::RunEnd(const RunOutcome& outcome, bool breakRequested) : breakRequested_(breakRequested) {
  constexpr int kInterrupted = 255;
  if (breakRequested) {
    exitStatus_ = kInterrupted;
  } else if (outcome.Failed()) {
    exitStatus_ = outcome.code;
    report_.emplace(outcome.code, outcome.where);
  }
}

// A report's text is a view into this object, which must outlive it.
std::string_view RunEnd::Text() const {
  if (breakRequested_) return "^C\r\n";
  if (report_) return report_->Text();
  return {};
}

int FinishRun(const RunOutcome& outcome) {
  const RunEnd end(outcome, BreakRequested());
  WriteStandardOutput(end.Text());
  return end.ExitStatus();
}
