#pragma once

#include "host/io_codes.h"

// The pending result of a program's file operations. It is 0 until an
// operation fails; it then holds that operation's code until a later failure
// replaces it. Success never clears it. One per run, created by the program
// and handed down by reference.
class InOutRes {
 public:
  void Record(IoCode code) {
    if (code != io_code::kOk) value_ = code;
  }
  bool Pending() const { return value_ != io_code::kOk; }
  IoCode Value() const { return value_; }

 private:
  IoCode value_ = io_code::kOk;
};
