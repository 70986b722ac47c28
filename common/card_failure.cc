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

CardFailure WriteFailure(const std::string& path, IoCode code) {
  return CardFailure{"cannot write " + Quoted(path), code,
                     "free some space, then go on with --resume"};
}

std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '\'';
  quoted += name;
  quoted += '\'';
  return quoted;
}
