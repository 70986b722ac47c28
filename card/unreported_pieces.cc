#include "card/unreported_pieces.h"

#include <algorithm>
#include <string_view>

#include "card/piece_names.h"
#include "common/piece_folders.h"

namespace {

// Whether the piece folder `folder` ("0001") holds the sheet's thumbnails.
bool HoldsThumbnails(HeldFolders& host, const OutputFolder& output, std::string_view folder) {
  const std::string thumbnails = std::string(folder) + "/" + std::string(kThumbnailFolderName);
  EntryKind kind = EntryKind::Missing;
  host.QueryEntryIn(output.Folder().handle, thumbnails.c_str(), &kind);
  return kind == EntryKind::Folder;
}

// Removes a file or a link that markcard made, never a folder, and never
// what a link leads to.
CardResult RemoveMadeEntry(HeldFolders& host, const OutputFolder& output, const std::string& name,
                           std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  EntryKind kind = EntryKind::Missing;
  if (IoCode code = host.QueryEntryIn(dir, name.c_str(), &kind)) {
    return CardFailure{"cannot look at " + Quoted(output.Path(name)), code, ""};
  }
  if (kind == EntryKind::Missing) return std::nullopt;
  if (kind == EntryKind::Folder) {
    leftAlone->push_back(name);
    return std::nullopt;
  }
  if (IoCode code = host.RemoveIn(dir, name.c_str())) {
    return CardFailure{"cannot remove " + Quoted(output.Path(name)), code, ""};
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Whether `name` is one of the sorted `folders`, or a folder on the way to
// one of them.
bool IsOnTheWay(const std::vector<std::string>& folders, const std::string& name) {
  const std::string within = name + "/";
  const auto next = std::lower_bound(folders.begin(), folders.end(), name);
  if (next == folders.end()) return false;
  if (*next == name) return true;
  const auto deeper = std::lower_bound(next, folders.end(), within);
  return deeper != folders.end() && deeper->starts_with(within);
}

// Removes from the original folder `folder` each photo, and its thumbnail,
// that took a name a record gives after the report's last record: a run is
// killed between the two. A name no record gives, and anything else not
// markcard's, stays.
CardResult RemoveUnreportedInOriginalFolder(
    HeldFolders& host, const OutputFolder& output, const ResumePoint& point,
    const std::function<bool(std::string_view)>& givenByRecord,
    const std::vector<std::string>& originalFolders, const std::string& folder,
    std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  // Each folder on the way in turn: a run killed before it made them all
  // leaves the deeper ones missing.
  for (std::size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
    const std::string onTheWay = folder.substr(0, end);
    EntryKind kind = EntryKind::Missing;
    if (IoCode code = host.QueryEntryIn(dir, onTheWay.c_str(), &kind)) {
      if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(onTheWay));
      return CardFailure{"cannot look at " + Quoted(output.Path(onTheWay)), code, ""};
    }
    if (kind == EntryKind::Missing) return std::nullopt;
    if (kind != EntryKind::Folder) return NotAPieceFolder(output.Path(onTheWay));
    if (end == std::string::npos) break;
  }
  std::vector<std::string> entries;
  if (IoCode code = host.ListFolderIn(dir, folder.c_str(), &entries)) {
    if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(folder));
    return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
  }
  const auto& reported = point.namesInOriginalFolders;
  const bool thumbnails = HoldsThumbnails(host, output, folder);
  for (const std::string& entry : entries) {
    const std::string name = folder + "/" + entry;
    if (entry == kThumbnailFolderName ||
        std::binary_search(reported.begin(), reported.end(), name) ||
        IsOnTheWay(originalFolders, name)) {
      continue;
    }
    if (!givenByRecord || !givenByRecord(NameWithoutCopyNumber(entry))) {
      leftAlone->push_back(name);
      continue;
    }
    if (thumbnails) {
      if (CardResult failed = RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
        return failed;
      }
    }
    if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
  }
  return std::nullopt;
}

}  // namespace

CardResult RemoveUnreportedPieces(HeldFolders& host, const OutputFolder& output,
                                  const ResumePoint& point,
                                  const std::function<bool(std::string_view)>& givenByRecord,
                                  const std::vector<std::string>& originalFolders,
                                  std::vector<std::string>* leftAlone) {
  const FileHandle dir = output.Folder().handle;
  if (CardResult failed = RemoveMadeEntry(
          host, output, std::string(OutputFolder::kUnfinishedPieceName), leftAlone)) {
    return failed;
  }
  // Only the folder of the last reported piece, and those after it, can
  // hold pieces that the report does not name yet.
  std::vector<std::string> entries;
  for (std::uint32_t number = point.lastFolder;; ++number) {
    const std::string folder = PieceFolderName(number);
    EntryKind folderKind = EntryKind::Missing;
    if (IoCode code = host.QueryEntryIn(dir, folder.c_str(), &folderKind)) {
      return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
    }
    if (folderKind == EntryKind::Missing) break;
    if (folderKind != EntryKind::Folder) return NotAPieceFolder(output.Path(folder));
    if (IoCode code = host.ListFolderIn(dir, folder.c_str(), &entries)) {
      if (code == io_code::kPathNotFound) return NotAPieceFolder(output.Path(folder));
      return CardFailure{"cannot look at " + Quoted(output.Path(folder)), code, ""};
    }
    const bool holdsReported = number == point.lastFolder;
    const bool thumbnails = HoldsThumbnails(host, output, folder);
    for (const std::string& entry : entries) {
      const auto& named = point.namesInLastFolder;
      if (holdsReported && std::find(named.begin(), named.end(), entry) != named.end()) continue;
      const std::string name = folder + "/" + entry;
      // The thumbnails' folder is the sheet's; a thumbnail goes with its piece.
      if (entry == kThumbnailFolderName) continue;
      const bool own = IsOwnPieceName(entry, givenByRecord);
      if (own && thumbnails) {
        if (CardResult failed =
                RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
          return failed;
        }
      }
      if (!own && !IsSheetName(entry)) {
        leftAlone->push_back(name);
        continue;
      }
      if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
    }
  }
  if (point.layout != PieceLayout::kFolders) return std::nullopt;
  for (const std::string& folder : originalFolders) {
    if (CardResult failed = RemoveUnreportedInOriginalFolder(host, output, point, givenByRecord,
                                                             originalFolders, folder, leftAlone)) {
      return failed;
    }
  }
  return std::nullopt;
}

CardResult RemoveReplacedPieces(HeldFolders& host, const OutputFolder& output,
                                const ResumePoint& point, std::vector<std::string>* leftAlone) {
  for (const std::string& name : point.replaced) {
    if (CardResult failed = RemoveMadeEntry(host, output, name, leftAlone)) return failed;
    const std::string_view folder = std::string_view(name).substr(0, name.find('/'));
    if (!HoldsThumbnails(host, output, folder)) continue;
    if (CardResult failed = RemoveMadeEntry(host, output, PieceThumbnailName(name), leftAlone)) {
      return failed;
    }
  }
  return std::nullopt;
}
