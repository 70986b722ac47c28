#pragma once

#include <array>
#include <optional>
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

// What the user sees when a run ends: "^C" after a Ctrl-Break, which takes
// the place of the exit status and of any report that was due; else the
// fatal I/O error report of a failure; else nothing.
class RunEnd {
 public:
  RunEnd(const RunOutcome& outcome, bool breakRequested);
  int ExitStatus() const { return exitStatus_; }
  std::string_view Text() const;

 private:
  int exitStatus_ = 0;
  bool breakRequested_ = false;
  std::optional<FatalReport> report_;
};

// Shows the end of the run on standard output and gives the exit status.
int FinishRun(const RunOutcome& outcome);
