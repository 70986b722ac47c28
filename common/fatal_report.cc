#include "common/fatal_report.h"

#include <cstdint>

#include "common/host_process.h"

namespace {

constexpr std::string_view kPrefix = "Runtime error ";
constexpr std::string_view kAt = " at ";
constexpr std::string_view kEnd = ".\r\n";

char* PutText(char* out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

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

int FinishRun(const RunOutcome& outcome) {
  constexpr int kInterrupted = 255;
  if (BreakRequested()) {
    WriteStandardOutput("^C\r\n");
    return kInterrupted;
  }
  if (outcome.Failed()) {
    WriteStandardOutput(FatalReport(outcome.code, outcome.where).Text());
    return outcome.code;
  }
  return 0;
}
