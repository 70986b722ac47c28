#include "card/output_folder.h"

#include "common/piece_folders.h"

namespace {

// Drawn names in a row that may be in use before the run gives up, as
// markcut allows.
constexpr int kNameAttempts = 65536;

}  // namespace

OutputFolder::OutputFolder(HostFiles& host, std::string dir) : host_(host), dir_(std::move(dir)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

std::string OutputFolder::Path(std::string_view relative) const {
  return dir_ + "/" + std::string(relative);
}

std::string OutputFolder::ParentDir() const {
  const std::size_t slash = dir_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return dir_.substr(0, slash);
}

CardResult OutputFolder::PrepareEmpty() {
  PathKind kind = PathKind::Missing;
  if (IoCode code = host_.QueryPath(dir_.c_str(), &kind)) {
    return CardFailure{"cannot look at " + Quoted(dir_), code, ""};
  }
  switch (kind) {
    case PathKind::Missing:
      if (IoCode code = host_.MakeFolder(dir_.c_str())) {
        return CardFailure{"cannot make the folder " + Quoted(dir_), code, ""};
      }
      return std::nullopt;
    case PathKind::File:
      return CardFailure{Quoted(dir_) + " is a file, not a folder", io_code::kOk,
                         "name a new or empty folder for the pieces"};
    case PathKind::FolderWithEntries:
      return CardFailure{Quoted(dir_) + " is not empty", io_code::kOk,
                         "name a new or empty folder, or go on with an interrupted run there "
                         "with --resume"};
    case PathKind::EmptyFolder:
      return std::nullopt;
  }
  return std::nullopt;
}

CardResult OutputFolder::MakePieceFolder(std::uint32_t number) {
  const std::string folder = Path(PieceFolderName(number));
  IoCode code = host_.MakeFolder(folder.c_str());
  // A folder that an interrupted run made already.
  if (code == io_code::kFileExists) {
    PathKind kind = PathKind::Missing;
    if (host_.QueryPath(folder.c_str(), &kind) == io_code::kOk && kind != PathKind::File) {
      code = io_code::kOk;
    }
  }
  if (code != io_code::kOk)
    return CardFailure{"cannot make the folder " + Quoted(folder), code, ""};
  madeFolders_ = number;
  return std::nullopt;
}

CardResult OutputFolder::PlacePiece(std::uint64_t pieceIndex, PieceNamer& namer,
                                    std::string* relativeName) {
  const auto folderNumber = static_cast<std::uint32_t>(pieceIndex / kPiecesPerFolder + 1);
  if (folderNumber > madeFolders_) {
    if (CardResult failed = MakePieceFolder(folderNumber)) return failed;
  }
  const std::string unfinished = Path(kUnfinishedPieceName);
  const std::string folderName = PieceFolderName(folderNumber);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = folderName + "/" + std::string(namer.PieceFileName().View());
    const IoCode code = host_.RenameNew(unfinished.c_str(), Path(name).c_str());
    if (code == io_code::kFileExists) continue;
    if (code != io_code::kOk) {
      return CardFailure{"cannot name the piece " + Quoted(Path(name)), code, ""};
    }
    *relativeName = name;
    return std::nullopt;
  }
  return CardFailure{"cannot find a free piece name in " + Quoted(Path(folderName)),
                     io_code::kFileExists, ""};
}
