#include "card/piece_thumbnails.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>

#include "common/piece_folders.h"
#include "common/text_file.h"
#include "jpeg/exif_date_taken.h"
#include "jpeg/exif_orientation.h"
#include "jpeg/exif_thumbnail.h"
#include "jpeg/scaled_thumbnail.h"

namespace {

// Threads enough to decode a folder's photos in a fraction of the time the
// pass took to copy them, few enough that each holding a photo stays small.
std::size_t ThreadsFor(std::size_t pieces) {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(std::min<std::size_t>(cores, 6), 1,
                                 std::max<std::size_t>(pieces, 1));
}

// The picture for a piece whose bytes are read: all of them where
// `decoded`, else its head alone.
std::vector<std::uint8_t> UnturnedPicture(const PieceRecord& piece,
                                          std::span<const std::uint8_t> bytes, bool decoded) {
  const bool whole = !piece.replaces && !piece.incomplete && piece.imageLength;
  if (whole) {
    std::vector<std::uint8_t> stored =
        ExifThumbnail(bytes.first(std::min(bytes.size(), kExifHeadBytes)));
    if (!stored.empty()) return stored;
  }
  // Only what the image holds: not the bytes a piece carries after its end.
  std::span<const std::uint8_t> image = bytes;
  if (piece.imageLength && *piece.imageLength < image.size()) {
    image = image.first(static_cast<std::size_t>(*piece.imageLength));
  }
  return decoded ? ScaledThumbnail(image) : std::vector<std::uint8_t>{};
}

// The picture, turned as the photo is to be shown.
std::vector<std::uint8_t> Picture(const PieceRecord& piece, std::span<const std::uint8_t> bytes,
                                  bool decoded) {
  return WithOrientation(UnturnedPicture(piece, bytes, decoded),
                         ExifOrientation(bytes.first(std::min(bytes.size(), kExifHeadBytes))));
}

}  // namespace

CardResult PieceThumbnails::LooksOf(std::span<const PieceRecord> pieces,
                                    std::vector<PieceLook>* looks) {
  looks->assign(pieces.size(), PieceLook{});
  if (pieces.empty() ||
      (!ExifThumbnailAvailable() && !ScaledThumbnailAvailable() && !ExifDateTakenAvailable())) {
    return std::nullopt;
  }
  // The pieces of a folder share its thumbs folder.
  for (const PieceRecord& piece : pieces) {
    if (PieceThumbnailName(piece.filename).empty()) continue;
    if (CardResult failed = MakeThumbnailFolder(piece.filename)) return failed;
    break;
  }
  std::vector<CardResult> failures(pieces.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = next++; i < pieces.size(); i = next++) {
      failures[i] = LookOf(pieces[i], bytes, &(*looks)[i]);
    }
  };
  const std::size_t threads = host_.ServesThreads() ? ThreadsFor(pieces.size()) : 1;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (CardResult& failure : failures) {
    if (failure) return failure;
  }
  return std::nullopt;
}

CardResult PieceThumbnails::LookOf(const PieceRecord& piece, std::vector<std::uint8_t>& bytes,
                                   PieceLook* look) {
  *look = PieceLook{};
  if (makeNoMore_) {
    const std::string thumbnail = PieceThumbnailName(piece.filename);
    if (!thumbnail.empty() && ThumbnailWritten(thumbnail)) look->thumbnail = thumbnail;
    return std::nullopt;
  }
  std::string thumbnail = PieceThumbnailName(piece.filename);
  if (!thumbnail.empty() && keepWritten_ && ThumbnailWritten(thumbnail)) {
    look->thumbnail = std::move(thumbnail);
    thumbnail.clear();
  }
  // Bytes for the thumbnail, where one is to be made, and the head for
  // the date taken in any case.
  const bool whole = !piece.replaces && !piece.incomplete && piece.imageLength;
  const bool decoded = ScaledThumbnailAvailable() && piece.size <= kLargestDecoded;
  const bool made = !thumbnail.empty() && (decoded || (whole && ExifThumbnailAvailable()));
  std::uint64_t wanted = made ? (decoded ? piece.size : kExifHeadBytes) : 0;
  if (ExifDateTakenAvailable()) wanted = std::max<std::uint64_t>(wanted, kExifHeadBytes);
  wanted = std::min(wanted, piece.size);
  if (wanted == 0) return std::nullopt;
  if (CardResult failed = ReadPiece(piece, wanted, bytes)) return failed;
  look->dateTaken = ExifDateTaken(std::span(bytes).first(std::min(bytes.size(), kExifHeadBytes)));
  if (!made) return std::nullopt;
  const std::vector<std::uint8_t> picture = Picture(piece, bytes, decoded);
  if (picture.empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(picture.data()), picture.size());
  if (CardResult failed = ReplaceTextFile(host_, folder_, thumbnail, text)) return failed;
  look->thumbnail = std::move(thumbnail);
  return std::nullopt;
}

bool PieceThumbnails::ThumbnailWritten(const std::string& name) {
  EntryKind kind = EntryKind::Missing;
  return host_.QueryEntryIn(folder_.handle, name.c_str(), &kind) == io_code::kOk &&
         kind == EntryKind::File;
}

CardResult PieceThumbnails::ReadPiece(const PieceRecord& piece, std::uint64_t length,
                                      std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(length));
  FileHandle file = kNoFile;
  if (IoCode code = host_.OpenOwnFileIn(folder_.handle, piece.filename.c_str(), &file)) {
    return CardFailure{
        "cannot open " + Quoted(folder_.Shown(piece.filename)) + " to make its thumbnail", code,
        ""};
  }
  std::size_t filled = 0;
  IoCode code = io_code::kOk;
  while (filled < bytes.size()) {
    std::size_t delivered = 0;
    code = host_.Read(file, std::span(bytes).subspan(filled), &delivered);
    if (code != io_code::kOk || delivered == 0) break;
    filled += delivered;
  }
  const IoCode closed = host_.Close(file);
  if (code == io_code::kOk) code = closed;
  if (code != io_code::kOk) {
    return CardFailure{
        "cannot read " + Quoted(folder_.Shown(piece.filename)) + " to make its thumbnail", code,
        ""};
  }
  bytes.resize(filled);
  return std::nullopt;
}

CardResult PieceThumbnails::MakeThumbnailFolder(std::string_view pieceName) {
  const std::string pieceFolder(pieceName.substr(0, pieceName.find('/')));
  const std::string name = pieceFolder + "/" + std::string(kThumbnailFolderName);
  const IoCode code = host_.MakeFolderIn(folder_.handle, name.c_str());
  // A folder an earlier run made; each file made in it checks again, on the
  // way, that it is a real folder of the caller.
  if (code == io_code::kFileExists) {
    EntryKind kind = EntryKind::Missing;
    if (host_.QueryEntryIn(folder_.handle, name.c_str(), &kind) != io_code::kOk ||
        kind != EntryKind::Folder) {
      return CardFailure{"cannot make the folder " + Quoted(folder_.Shown(name)),
                         io_code::kFileExists, ""};
    }
  } else if (code != io_code::kOk) {
    return CardFailure{"cannot make the folder " + Quoted(folder_.Shown(name)), code, ""};
  }
  return std::nullopt;
}

void PieceThumbnails::Forget(std::string_view pieceName) {
  const std::string thumbnail = PieceThumbnailName(pieceName);
  if (!thumbnail.empty()) host_.RemoveIn(folder_.handle, thumbnail.c_str());
}
