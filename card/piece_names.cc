/*
 * Makes and recognises the names of photos and their folders, working on strings alone. Makers and
 * checks have to agree: NameWithoutCopyNumber takes out what NameWithCopyNumber puts in, and
 * IsOwnPieceName relies on that when it asks whether a record gave a name. Names from a record
 * pass through SafeFileName, and OriginalPieceFolder also keeps its folders apart from the names
 * the run itself uses.
 */
#include "card/piece_names.h"

#include <algorithm>

#include "card/safe_file_name.h"
#include "common/piece_folders.h"
#include "common/text_file.h"

namespace {

// A decimal number as the drawing writes it: no leading zero but in "0"
// itself, and below 150.
bool IsNameNumber(std::string_view digits) {
  // Three digits are enough below 150, and the limit keeps `value` from overflowing.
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
  // "IMG.1.JPG" gives 5, the last dot; ".jpg" gives 4, its full length, and so counts as having no
  // extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

constexpr std::string_view kPhotoExtension = ".jpg";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD_HH-MM-SS", as a camera's clock gives it.
bool IsTakenDateTime(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00_00-00-00";
  if (text.size() != kShape.size()) return false;
  for (std::size_t at = 0; at < kShape.size(); ++at) {
    // A '0' in the shape stands for any digit, every other character for itself. The equal sizes
    // checked above keep text[at] in range.
    if (kShape[at] == '0' ? !IsDigit(text[at]) : text[at] != kShape[at]) return false;
  }
  return true;
}

// What an Exif name may hold after its date: "_" and the camera's model,
// A-Z a-z 0-9 . _ - alone, of at most this many bytes.
constexpr std::size_t kMostModelBytes = 40;

bool IsModelPart(std::string_view text) {
  if (text.empty()) return true;
  // The added 1 is the "_" itself: a model of 40 bytes passes, a bare "_" does not.
  if (text[0] != '_' || text.size() < 2 || text.size() > kMostModelBytes + 1) return false;
  for (char c : text.substr(1)) {
    const bool allowed = IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// A name that markcard gives an entry at the top of DIR, any case.
bool IsTopOfRunName(std::string_view part) {
  const std::string folded = AsciiFolded(part);
  for (const std::string& name : {std::string("report.xml"), std::string("index.html"),
                                  std::string("piece-in-progress.part")}) {
    // PendingName's result is folded too, since `folded` is in one case and could not match a
    // capital.
    if (folded == name || folded == AsciiFolded(PendingName(name))) return true;
  }
  return false;
}

// One folder of a record's path as --layout=folders makes it.
std::string OriginalFolderPart(std::string_view part, bool atTop) {
  std::string safe = SafeFileName(part);
  // The test is on the safe name, the one the folder will get. At the top "0001" becomes "_0001";
  // further down it stays as it is.
  const bool markcards = AsciiFolded(safe) == kThumbnailFolderName ||
                         (atTop && (FolderNumberOf(safe) != 0 || IsTopOfRunName(safe)));
  if (markcards) safe.insert(safe.begin(), '_');
  return safe;
}

}  // namespace

std::string OriginalPieceFolder(std::string_view originalPath, std::string_view prefix) {
  std::string folder(prefix);
  const std::size_t lastSlash = originalPath.rfind('/');
  if (lastSlash == std::string_view::npos) return "";
  const std::string_view folders = originalPath.substr(0, lastSlash);
  bool any = false;
  // `slash` is held to the size, so the last part ends with the string, and `at` then passes the
  // size and ends the loop.
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t slash = std::min(folders.find('/', at), folders.size());
    const std::string_view part = folders.substr(at, slash - at);
    at = slash + 1;
    if (part.empty()) continue;
    if (!folder.empty()) folder += '/';
    // `folder` is empty here only for the first part without a prefix: below "p2" nothing is at
    // the top.
    folder += OriginalFolderPart(part, folder.empty());
    any = true;
  }
  // A prefix alone is not given back: "/a.jpg" has no folder part and yields an empty string, with
  // or without "p2".
  return any ? folder : "";
}

std::string FileSystemFolder(std::uint32_t partition) { return "p" + std::to_string(partition); }

bool IsDrawablePieceName(std::string_view name) {
  if (!name.ends_with(kPhotoExtension)) return false;
  const std::string_view digits = name.substr(0, name.size() - kPhotoExtension.size());
  // Nothing separates the two numbers, so every split is tried: "742" passes as 7 and 42, while
  // "100200" fails, as 200 is too high and the other splits leave more than three digits on one
  // side.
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
  // In "IMG (12)", 8 characters with `open` at 3, the digits start at 5 and take 8 - 3 - 3 = 2.
  // The ")" found at the end keeps the length from going below zero.
  const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
  // As NameWithCopyNumber writes it: 2 or more, no leading zero.
  if (digits.empty() || digits.size() > 10 || digits[0] == '0' || digits == "1") {
    // A 32-bit copy number has ten digits at most, so a longer run belongs to the name itself.
    return std::string(name);
  }
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::string(name);
  }
  return std::string(stem.substr(0, open)) + std::string(name.substr(extension));
}

std::string ExifPieceName(std::string_view exifName) {
  return std::string(exifName) + std::string(kPhotoExtension);
}

bool IsExifPieceName(std::string_view name) {
  const std::string plain = NameWithoutCopyNumber(name);
  if (!plain.ends_with(kPhotoExtension)) return false;
  const std::string_view stem =
      std::string_view(plain).substr(0, plain.size() - kPhotoExtension.size());
  constexpr std::size_t kDateTimeBytes = 19;
  // The length is tested first, since substr past the end of a shorter stem would throw.
  return stem.size() >= kDateTimeBytes && IsTakenDateTime(stem.substr(0, kDateTimeBytes)) &&
         IsModelPart(stem.substr(kDateTimeBytes));
}

bool IsSheetName(std::string_view entry) {
  const std::string page = "index.html";
  return entry == page || entry == PendingName(page) || entry == kThumbnailFolderName;
}

bool IsOwnPieceName(std::string_view entry,
                    const std::function<bool(std::string_view)>& givenByRecord) {
  // Drawn and Exif names are told by their form alone. `givenByRecord` may be empty, and then no
  // other name counts as markcard's.
  if (IsDrawablePieceName(entry) || IsExifPieceName(entry)) return true;
  return givenByRecord && givenByRecord(NameWithoutCopyNumber(entry));
}
