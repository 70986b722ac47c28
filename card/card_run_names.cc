#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "card/card_run_steps.h"
#include "card/open_piece.h"

// The file systems are read before the pass, from the structures alone, at
// random: a source that is not read at random (a pipe) has none. One that
// names nothing stops nothing: the photos keep their numbers. A source with
// no sign of a file system (raw data, a dump) is carved without a word.
void CardRun::ReadOriginalNames() {
  if (!FileSystemRecordsAvailable() || !size_.known) return;
  MediaSourceBytes bytes(*media_, size_.bytes);
  FileSystemRecords records = ReadFileSystemRecords(bytes);
  if (records.fileSystems.empty() && records.signOfFileSystem && !options_.quiet) {
    console_.WriteError("markcard: " + Quoted(options_.source) +
                        " holds a partition table or boot sector, but no file system that can "
                        "be read; no photo takes its original name\n");
  }
  if (!records.records.empty()) originals_.emplace(std::move(records));
}

// A photo takes a name before its record tells it: a photo that a file
// system record names, that record's file name in its folder, and the
// record's modification time; a complete one that no record names, the
// name and time its Exif data gives; so that photo programs sort them as
// the camera did. A run killed in between leaves a name that a resumed run
// knows as its own (IsOwnPieceName).
CardResult CardRun::TakeOriginalName(PieceRecord& record) {
  if (record.filename.empty() || options_.type != PieceType::kJpeg) return std::nullopt;
  if (record.original) return TakeRecordName(record);
  if (record.incomplete || !record.imageLength || !ExifPhotoNameAvailable()) return std::nullopt;
  return TakeExifName(record);
}

CardResult CardRun::TakeRecordName(PieceRecord& record) {
  const std::string wanted = OriginalPieceName(record.original->path);
  if (!wanted.empty()) {
    const std::string folder = OriginalFolderOf(*record.original);
    if (CardResult failed = folder.empty() ? output_.RenamePiece(wanted, &record.filename)
                                           : output_.MovePiece(folder, wanted, &record.filename)) {
      return failed;
    }
  }
  if (record.original->mtime == 0) return std::nullopt;
  return SetPieceTime(record, record.original->mtime);
}

// A card of more than one file system keeps each one's folders apart,
// under "p" and its partition's number: "DIR/p2/DCIM/100CANON".
std::string CardRun::OriginalFolderOf(const OriginalFile& original) const {
  if (options_.layout != PieceLayout::kFolders || !originals_) return "";
  const bool apart = originals_->Records().fileSystems.size() > 1;
  return OriginalPieceFolder(original.path, apart ? FileSystemFolder(original.partition) : "");
}

std::vector<std::string> CardRun::OriginalFolders() const {
  std::vector<std::string> folders;
  if (options_.layout != PieceLayout::kFolders || !originals_) return folders;
  const FileSystemRecords& records = originals_->Records();
  const bool apart = records.fileSystems.size() > 1;
  for (const FileSystemRecord& record : records.records) {
    const std::uint32_t partition = records.fileSystems[record.fileSystem].partition;
    std::string folder =
        OriginalPieceFolder(records.PathOf(record), apart ? FileSystemFolder(partition) : "");
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

CardResult CardRun::TakeExifName(PieceRecord& record) {
  std::size_t headLength = 0;
  if (CardResult failed = ReadPieceHead(record, &headLength)) return failed;
  const std::optional<std::string> exifName =
      ExifPhotoName(std::span(exifHead_.data(), headLength));
  if (!exifName) return std::nullopt;
  if (CardResult failed = output_.RenamePiece(ExifPieceName(*exifName), &record.filename)) {
    return failed;
  }
  record.exifName = *exifName;
  // The name starts with the time the camera's clock gave, in its own zone,
  // which is taken as this host's.
  const std::string_view taken = *exifName;
  bool read = taken.size() >= 19;
  const auto field = [&](std::size_t at, std::size_t length) {
    int value = 0;
    if (!read) return value;
    const char* first = taken.data() + at;
    const auto [end, error] = std::from_chars(first, first + length, value);
    read = error == std::errc{} && end == first + length;
    return value;
  };
  const LocalDateTime local{field(0, 4),  field(5, 2),  field(8, 2),
                            field(11, 2), field(14, 2), field(17, 2)};
  const std::optional<std::int64_t> seconds = read ? SecondsOfLocalTime(local) : std::nullopt;
  if (!seconds) return std::nullopt;
  return SetPieceTime(record, *seconds);
}

// The first bytes of the placed piece, as far as its Exif data can reach.
CardResult CardRun::ReadPieceHead(const PieceRecord& record, std::size_t* length) {
  OpenPiece file(host_);
  IoCode code = file.Open(output_.Folder().handle, record.filename);
  if (code == io_code::kOk) {
    exifHead_.resize(kExifHeadBytes);
    *length = file.Read(exifHead_);
    code = file.Failure();
  }
  if (code != io_code::kOk) {
    return CardFailure{"cannot read back " + Quoted(output_.Path(record.filename)), code, ""};
  }
  return std::nullopt;
}

CardResult CardRun::SetPieceTime(const PieceRecord& record, std::int64_t seconds) {
  if (IoCode code =
          host_.SetModifiedTimeIn(output_.Folder().handle, record.filename.c_str(), seconds)) {
    return CardFailure{"cannot set the time of " + Quoted(output_.Path(record.filename)), code, ""};
  }
  return std::nullopt;
}
