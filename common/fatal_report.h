#pragma once

#include <array>
#include <string_view>

#include "common/run_outcome.h"

// The fatal I/O error report, one line of exactly 33 bytes:
// "Runtime error 002 at 0001:0010." and CR LF.
class FatalReport {
 public:
  FatalReport(IoCode code, ErrorLocation where);
  std::string_view Text() const { return {text_.data(), text_.size()}; }

 private:
  std::array<char, 33> text_{};
};

// Ends a run the way the user sees it: "^C" after a Ctrl-Break, else the
// fatal I/O error report of a failure, else nothing. Returns the exit status.
int FinishRun(const RunOutcome& outcome);
