/*
 * Finds the file system record that fits a carved photo and copies its details into the piece. The
 * constructor sorts the records once by first byte and size, and Name relies on that order for its
 * binary search. GivesName goes by path instead, so it scans.
 */
#include "card/record_match.h"

#include <algorithm>
#include <tuple>

#include "card/piece_names.h"

namespace {

// The sort and the search must share this key. First byte leads, so the records are also in order
// for a lookup by first byte alone.
auto Key(const FileSystemRecord& record) { return std::tuple(record.firstByte, record.size); }

}  // namespace

RecordMatch::RecordMatch(FileSystemRecords records) : records_(std::move(records)) {
  std::sort(records_.records.begin(), records_.records.end(),
            [](const FileSystemRecord& a, const FileSystemRecord& b) { return Key(a) < Key(b); });
}

void RecordMatch::Name(PieceRecord& piece) const {
  if (!piece.imageLength || piece.incomplete) return;
  FileSystemRecord wanted;
  wanted.firstByte = piece.imgOffset;
  wanted.size = *piece.imageLength;
  const auto [first, last] = std::equal_range(
      records_.records.begin(), records_.records.end(), wanted,
      [](const FileSystemRecord& a, const FileSystemRecord& b) { return Key(a) < Key(b); });
  // Among records (4096, 1000), (4096, 2000) and (8192, 2000), a photo of 2000 bytes at 4096 meets
  // only the second.
  if (first == last) return;
  const FileSystemRecord* telling = TellingRecord(std::span(first, last));
  // Several records fit and none is preferred: the piece gets their count and no name.
  if (telling == nullptr) {
    piece.originalsFitting = static_cast<std::uint32_t>(last - first);
    return;
  }
  const FileSystemRecord& record = *telling;
  const FileSystemFound& fileSystem = records_.fileSystems[record.fileSystem];
  piece.original = OriginalFile{std::string(records_.PathOf(record)),
                                record.size,
                                record.inode,
                                record.mtime,
                                record.crtime,
                                record.atime,
                                record.deleted,
                                fileSystem.kind,
                                fileSystem.offset,
                                fileSystem.partition,
                                record.clusterHighBitsLost};
}

bool RecordMatch::GivesName(std::string_view pieceName) const {
  return std::any_of(records_.records.begin(), records_.records.end(),
                     [&](const FileSystemRecord& record) {
                       return OriginalPieceName(records_.PathOf(record)) == pieceName;
                     });
}
