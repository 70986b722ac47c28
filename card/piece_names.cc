#include "card/piece_names.h"

#include "card/safe_file_name.h"
#include "common/piece_folders.h"
#include "common/text_file.h"

namespace {

// A decimal number as the drawing writes it: no leading zero but in "0"
// itself, and below 150.
bool IsNameNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
  unsigned value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  return value < 150;
}

// Where a name's extension starts: its last ".", unless that starts the
// name; the name's end where it has none.
std::size_t ExtensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

bool IsDrawablePieceName(std::string_view name) {
  constexpr std::string_view kSuffix = ".jpg";
  if (!name.ends_with(kSuffix)) return false;
  const std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  for (std::size_t split = 1; split < digits.size(); ++split) {
    if (IsNameNumber(digits.substr(0, split)) && IsNameNumber(digits.substr(split))) return true;
  }
  return false;
}

std::string OriginalPieceName(std::string_view originalPath) {
  const std::size_t slash = originalPath.rfind('/');
  return SafeFileName(slash == std::string_view::npos ? originalPath
                                                      : originalPath.substr(slash + 1));
}

std::string NameWithCopyNumber(std::string_view name, std::uint32_t copy) {
  const std::size_t extension = ExtensionStart(name);
  return std::string(name.substr(0, extension)) + " (" + std::to_string(copy) + ")" +
         std::string(name.substr(extension));
}

std::string NameWithoutCopyNumber(std::string_view name) {
  const std::size_t extension = ExtensionStart(name);
  const std::string_view stem = name.substr(0, extension);
  if (!stem.ends_with(')')) return std::string(name);
  const std::size_t open = stem.rfind(" (");
  if (open == std::string_view::npos) return std::string(name);
  const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
  // As NameWithCopyNumber writes it: 2 or more, no leading zero.
  if (digits.empty() || digits.size() > 10 || digits[0] == '0' || digits == "1") {
    return std::string(name);
  }
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::string(name);
  }
  return std::string(stem.substr(0, open)) + std::string(name.substr(extension));
}

bool IsSheetName(std::string_view entry) {
  const std::string page = "index.html";
  return entry == page || entry == PendingName(page) || entry == kThumbnailFolderName;
}

bool IsOwnPieceName(std::string_view entry,
                    const std::function<bool(std::string_view)>& givenByRecord) {
  if (IsDrawablePieceName(entry)) return true;
  return givenByRecord && givenByRecord(NameWithoutCopyNumber(entry));
}
