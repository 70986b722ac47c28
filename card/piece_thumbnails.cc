#include "card/piece_thumbnails.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <thread>

#include "card/open_piece.h"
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

// Threads for the looks made ahead, beside the pass's own and its workers':
// as many as the piece workers (one for each core but two, up to eight).
// Decoding the thumbnails takes more of a run's time on the cores than
// anything else it does, twice the check of the pieces' coded data.
std::size_t AheadThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 8);
}

// The piece's image decoded at a reduced scale, read on from `head` (its
// first bytes, read already) a chunk at a time: only what the image holds,
// not the bytes a piece carries after its end.
std::vector<std::uint8_t> DecodedPicture(const PieceRecord& piece,
                                         std::span<const std::uint8_t> head, OpenPiece& file) {
  std::uint64_t left = piece.imageLength ? std::min(*piece.imageLength, piece.size) : piece.size;
  return ScaledThumbnailFrom([&](std::span<std::uint8_t> into) {
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left)));
    std::size_t given = std::min(into.size(), head.size());
    std::copy_n(head.begin(), given, into.begin());
    head = head.subspan(given);
    if (given < into.size()) given += file.Read(into.subspan(given));
    left -= given;
    return given;
  });
}

}  // namespace

PieceThumbnails::PieceThumbnails(HostFiles& host, const RunFolder& folder)
    : host_(host), folder_(folder) {
  if (host_.ServesThreads() && ScaledThumbnailAvailable()) {
    ahead_ = std::make_unique<PieceThumbnailsAhead>(
        AheadThreads(),
        [this](const PieceRecord& piece, std::vector<std::uint8_t>& head, PieceLook* look) {
          return LookOf(piece, head, look);
        });
  }
}

void PieceThumbnails::MakeAhead(const PieceRecord& piece) {
  if (!ahead_ || makeNoMore_) return;
  const std::string_view name = piece.filename;
  if (PieceThumbnailName(name).empty()) return;
  // Its thumbs folder first; where it cannot be made, the page tells why.
  const std::string_view pieceFolder = name.substr(0, name.rfind('/'));
  if (pieceFolder != aheadFolder_) {
    if (MakeThumbnailFolder(name)) return;
    aheadFolder_ = pieceFolder;
  }
  ahead_->Add(piece);
}

void PieceThumbnails::KeepWritten() {
  if (ahead_) ahead_->Settle();
  keepWritten_ = true;
}

void PieceThumbnails::MakeNoMore() {
  if (ahead_) ahead_->Settle();
  makeNoMore_ = true;
}

CardResult PieceThumbnails::LooksOf(std::span<const PieceRecord> pieces,
                                    std::vector<PieceLook>* looks) {
  looks->assign(pieces.size(), PieceLook{});
  if (pieces.empty() ||
      (!ExifThumbnailAvailable() && !ScaledThumbnailAvailable() && !ExifDateTakenAvailable())) {
    return std::nullopt;
  }
  // The pieces of a numbered folder share its thumbs folder; photos in
  // their original folders have one in each.
  std::string_view madeFor;
  for (const PieceRecord& piece : pieces) {
    if (PieceThumbnailName(piece.filename).empty()) continue;
    const std::string_view name = piece.filename;
    const std::string_view pieceFolder = name.substr(0, name.rfind('/'));
    if (pieceFolder == madeFor) continue;
    if (CardResult failed = MakeThumbnailFolder(name)) return failed;
    madeFor = pieceFolder;
  }
  std::vector<CardResult> failures(pieces.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<std::uint8_t> head;
    for (std::size_t i = next++; i < pieces.size(); i = next++) {
      if (ahead_) {
        if (std::optional<PieceThumbnailsAhead::Made> made = ahead_->Take(pieces[i])) {
          failures[i] = std::move(made->failure);
          (*looks)[i] = std::move(made->look);
          continue;
        }
      }
      failures[i] = LookOf(pieces[i], head, &(*looks)[i]);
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

CardResult PieceThumbnails::LookOf(const PieceRecord& piece, std::vector<std::uint8_t>& head,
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
  // The head for the date taken in any case, and for the thumbnail where
  // one is to be made; a decoded one reads on from there.
  const bool whole = !piece.replaces && !piece.incomplete && piece.imageLength;
  const bool decoded = ScaledThumbnailAvailable() && piece.size <= kLargestDecoded;
  const bool made = !thumbnail.empty() && (decoded || (whole && ExifThumbnailAvailable()));
  if (!made && !ExifDateTakenAvailable()) return std::nullopt;
  OpenPiece file(host_);
  if (IoCode code = file.Open(folder_.handle, piece.filename)) {
    return CardFailure{
        "cannot open " + Quoted(folder_.Shown(piece.filename)) + " to make its thumbnail", code,
        ""};
  }
  head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.size, kExifHeadBytes)));
  head.resize(file.Read(head));
  look->dateTaken = ExifDateTaken(head);
  std::vector<std::uint8_t> picture;
  if (made && whole) picture = ExifThumbnail(head);
  if (made && picture.empty() && decoded) picture = DecodedPicture(piece, head, file);
  if (IoCode code = file.Failure()) {
    return CardFailure{
        "cannot read " + Quoted(folder_.Shown(piece.filename)) + " to make its thumbnail", code,
        ""};
  }
  if (picture.empty()) return std::nullopt;
  picture = WithOrientation(std::move(picture), ExifOrientation(head));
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

CardResult PieceThumbnails::MakeThumbnailFolder(std::string_view pieceName) {
  const std::string pieceFolder(pieceName.substr(0, pieceName.rfind('/')));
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
  if (ahead_) ahead_->Settle();
  const std::string thumbnail = PieceThumbnailName(pieceName);
  if (!thumbnail.empty()) host_.RemoveIn(folder_.handle, thumbnail.c_str());
}
