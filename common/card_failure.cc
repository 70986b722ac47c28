#include "common/card_failure.h"

#include <algorithm>

std::string_view ReasonForCode(IoCode code) {
  switch (code) {
    case io_code::kFileNotFound:
      return "No such file or directory";
    case io_code::kPathNotFound:
      return "Not a directory, or the name is too long";
    case io_code::kTooManyOpenFiles:
      return "Too many open files";
    case io_code::kAccessDenied:
      return "Permission denied";
    case io_code::kInvalidHandle:
      return "Bad file descriptor";
    case io_code::kFileExists:
      return "File exists";
    case io_code::kShortWrite:
      return "No space left on device";
    case io_code::kFileTooLarge:
      return "File too large";
    case io_code::kWriteProtected:
      return "Read-only file system";
    case io_code::kDriveNotReady:
      return "No such device";
    case io_code::kSeekError:
      return "Illegal seek";
    case io_code::kGeneralFailure:
      return "Input/output error";
    default:
      return "Unknown error";
  }
}

std::string FailureMessage(const CardFailure& failure) {
  std::string message = "markcard: ";
  message += failure.action;
  if (failure.code != io_code::kOk) {
    message += ": ";
    message += ReasonForCode(failure.code);
  }
  if (!failure.hint.empty()) {
    message += " (";
    message += failure.hint;
    message += ")";
  }
  message += "\n";
  return message;
}

CardFailure WriteFailure(const std::string& path, IoCode code, ShortWriteCause cause) {
  if (code == io_code::kShortWrite && cause == ShortWriteCause::FileTooLarge) {
    return CardFailure{"cannot write " + Quoted(path), io_code::kFileTooLarge,
                       "the file system, or the limit on file sizes (ulimit -f), takes no larger "
                       "file; FAT32 holds no file of 4 GiB or more: raise the limit, or carve into "
                       "another file system, with --trim to write only the images"};
  }
  return CardFailure{"cannot write " + Quoted(path), code,
                     "free some space, then go on with --resume"};
}

namespace {

// The length of the UTF-8 sequence that starts `text`, or 0 where no
// well-formed one does.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xf0 && lead < 0xf5   ? 4
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                                                           : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) return 0;
  }
  return length;
}

void AppendEscape(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

}  // namespace

std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '\'';
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    // A control character would reach the terminal as a command: the C0
    // ones, DEL, and the C1 ones, as UTF-8 (C2 80 to C2 9F) or as single
    // bytes, which some terminals take as escapes. Any byte that is no
    // part of well-formed UTF-8 is shown so too. A backslash stays as it
    // is: it separates a Windows path.
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f) {
        AppendEscape(quoted, byte);
      } else {
        quoted += name[at];
      }
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(name.substr(at));
    const bool c1 = length == 2 && byte == 0xc2 && static_cast<unsigned char>(name[at + 1]) < 0xa0;
    if (length == 0 || c1) {
      for (std::size_t part = 0; part < std::max<std::size_t>(length, 1); ++part) {
        AppendEscape(quoted, static_cast<unsigned char>(name[at + part]));
      }
      at += std::max<std::size_t>(length, 1);
      continue;
    }
    quoted.append(name.substr(at, length));
    at += length;
  }
  quoted += '\'';
  return quoted;
}
