#pragma once

#include "common/error_location.h"
#include "common/in_out_res.h"
#include "host/io_codes.h"

// How a run ended: code 0 for an orderly end, otherwise the failed check's
// code and location, for the fatal I/O error report.
struct RunOutcome {
  IoCode code = io_code::kOk;
  ErrorLocation where;

  static RunOutcome Success() { return RunOutcome{}; }
  static RunOutcome Failure(IoCode code, ErrorLocation where) { return RunOutcome{code, where}; }
  static RunOutcome Failure(const InOutRes& io, ErrorLocation where) {
    return RunOutcome{io.Value(), where};
  }
  bool Failed() const { return code != io_code::kOk; }
};
