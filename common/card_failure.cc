#include "common/card_failure.h"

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

std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '\'';
  for (const char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    // A control character, C1 ones (the bytes 80 to 9F, which some
    // terminals take as escapes) included, would reach the terminal as a
    // command; the backslash is escaped too, so that the text shown reads
    // back as exactly one name.
    if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte < 0xa0) || byte == '\\') {
      constexpr char kHex[] = "0123456789ABCDEF";
      quoted += '\\';
      if (byte == '\\') {
        quoted += '\\';
        continue;
      }
      quoted += 'x';
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
      continue;
    }
    quoted += character;
  }
  quoted += '\'';
  return quoted;
}
