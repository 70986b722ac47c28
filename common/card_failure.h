#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/file_writing.h"
#include "host/io_codes.h"

// Why a markcard run cannot go on: what it was doing, on which file, the
// host's reason, and what the user can do about it.
struct CardFailure {
  std::string action;  // "cannot write 'card/0001/742.jpg'"
  IoCode code = io_code::kOk;
  std::string hint;  // "free some space, then go on with --resume"
};

// Empty on success.
using CardResult = std::optional<CardFailure>;

// The host's reason for a code, in the words of the C library's messages.
std::string_view ReasonForCode(IoCode code);

// The one line on standard error: "markcard: cannot write 'X': No space
// left on device (free some space, then go on with --resume)".
std::string FailureMessage(const CardFailure& failure);

// A write to `path` that failed or came short: most often a full disk,
// which a resumed run gets past once there is room; or a file at the
// largest size allowed, which the same disk never gets past.
CardFailure WriteFailure(const std::string& path, IoCode code,
                         ShortWriteCause cause = ShortWriteCause::DiskFull);

// "'name'", for the messages: the name as the user gave it, quoted, with
// each control character shown as an escape ("\x1B"). Every name that
// markcard prints goes through here.
std::string Quoted(std::string_view name);
