/*
 * Makes and checks the run's folder, then moves finished pieces into place by renames relative to
 * its one open handle. PrepareEmpty or Hold must succeed before a piece is placed, renamed or
 * moved, since those steps work through folder_.handle. PlacePiece gives a piece its drawn name in
 * a numbered folder; RenamePiece and MovePiece take the relative name it gave and exchange it for
 * a wanted one, both through NameInFolder. A name in use comes back as kFileExists and makes the
 * code try another.
 */
#include "card/output_folder.h"

#include <vector>

#include "card/piece_names.h"
#include "card/safe_file_name.h"
#include "common/piece_folders.h"

namespace {

// Drawn names in a row that may be in use before the run gives up, as
// markcut allows.
constexpr int kNameAttempts = 65536;

}  // namespace

// The code is kOk even where the host returned a failure such as kPathNotFound: the words alone
// tell the cause.
CardFailure NotAPieceFolder(const std::string& shown) {
  return CardFailure{Quoted(shown) + " is not a folder of this run", io_code::kOk,
                     "it is a file, a link or another user's folder; move it out of the way, or "
                     "name a new folder for the pieces"};
}

// Trailing slashes go, or ParentDir would give "out" as the parent of "out/"; a lone "/" stays.
OutputFolder::OutputFolder(HeldFolders& host, std::string dir) : host_(host) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  folder_.dir = std::move(dir);
}

OutputFolder::~OutputFolder() {
  if (folder_.handle != kNoFile) host_.Close(folder_.handle);
}

// "a/out" gives "a", "/out" gives "/", and "out" gives ".".
std::string OutputFolder::ParentDir() const {
  const std::string& dir = folder_.dir;
  const std::size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return dir.substr(0, slash);
}

// DIR is opened first and its access asked through the handle, so that the folder checked is the
// very one used later. A refusal after the open leaves the handle to the destructor.
CardResult OutputFolder::Hold() {
  const std::string& dir = folder_.dir;
  if (IoCode code = host_.OpenFolderIn(kNoFile, dir.c_str(), &folder_.handle)) {
    // The destructor closes whatever is not kNoFile, so a failed open must leave that value.
    folder_.handle = kNoFile;
    // The entry is looked at only to word the failure: a kind other than File or Other falls
    // through to the open's own code.
    EntryKind kind = EntryKind::Missing;
    host_.QueryEntryIn(kNoFile, dir.c_str(), &kind);
    if (kind == EntryKind::File) {
      return CardFailure{Quoted(dir) + " is a file, not a folder", io_code::kOk,
                         "name a new or empty folder for the pieces"};
    }
    if (kind == EntryKind::Other) {
      return CardFailure{Quoted(dir) + " is a symbolic link or a device, not a folder",
                         io_code::kOk, "name the folder itself"};
    }
    return CardFailure{"cannot open the folder " + Quoted(dir), code, ""};
  }
  FolderAccess access;
  if (IoCode code = host_.QueryFolderAccess(folder_.handle, &access)) {
    return CardFailure{"cannot look at " + Quoted(dir), code, ""};
  }
  if (!access.ownedByCaller) {
    return CardFailure{Quoted(dir) + " belongs to another user", io_code::kOk,
                       "its owner could put links in it for markcard to follow; name a folder "
                       "of your own"};
  }
  if (access.othersMayWrite) {
    return CardFailure{"others may write to " + Quoted(dir), io_code::kOk,
                       "they could put links in it for markcard to follow; take their right "
                       "away (chmod go-w), or name a folder of your own"};
  }
  // A folder of the caller's that was there already goes to the user the
  // run hands its entries to, as one it makes does.
  if (IoCode code = host_.HandOver(folder_.handle)) {
    return CardFailure{"cannot give " + Quoted(dir) + " away", code, ""};
  }
  return std::nullopt;
}

CardResult OutputFolder::PrepareEmpty() {
  const std::string& dir = folder_.dir;
  const IoCode made = host_.MakeFolderIn(kNoFile, dir.c_str());
  // An entry that exists is no failure yet: Hold tells whether it is a fit folder, and the listing
  // after it whether it is empty.
  if (made != io_code::kOk && made != io_code::kFileExists) {
    return CardFailure{"cannot make the folder " + Quoted(dir), made, ""};
  }
  if (CardResult failed = Hold()) return failed;
  std::vector<std::string> entries;
  if (IoCode code = host_.ListFolderIn(folder_.handle, ".", &entries)) {
    return CardFailure{"cannot look at " + Quoted(dir), code, ""};
  }
  if (!entries.empty()) {
    return CardFailure{Quoted(dir) + " is not empty", io_code::kOk,
                       "name a new or empty folder, or go on with an interrupted run there "
                       "with --resume"};
  }
  return std::nullopt;
}

CardResult OutputFolder::MakePieceFolder(std::uint32_t number) {
  if (CardResult failed = MakeFolder(PieceFolderName(number), false)) return failed;
  // Set only after success, so that a folder that could not be made is not taken for one that
  // exists.
  madeFolders_ = number;
  return std::nullopt;
}

// Makes the folder `name` in DIR, or takes the one that an interrupted run
// made already: each use of it checks again, on the way to the piece, that
// it is a real folder of the caller. Anything else of that name stops the
// run, and so, `onTheWay`, does a folder on its way that is none.
CardResult OutputFolder::MakeFolder(const std::string& name, bool onTheWay) {
  const IoCode code = host_.MakeFolderIn(folder_.handle, name.c_str());
  if (code == io_code::kFileExists) {
    EntryKind kind = EntryKind::Missing;
    if (host_.QueryEntryIn(folder_.handle, name.c_str(), &kind) != io_code::kOk ||
        kind != EntryKind::Folder) {
      return NotAPieceFolder(Path(name));
    }
  } else if (code == io_code::kPathNotFound && onTheWay) {
    // The folders before this one were made or found a step earlier, so a path not found is taken
    // to mean that one of them is no real folder.
    return NotAPieceFolder(Path(name));
  } else if (code != io_code::kOk) {
    return CardFailure{"cannot make the folder " + Quoted(Path(name)), code, ""};
  }
  return std::nullopt;
}

CardResult OutputFolder::PlacePiece(std::uint64_t pieceIndex, PieceNamer& namer,
                                    std::string* relativeName) {
  // Index 499 goes to folder 1, index 500 to folder 2.
  const auto folderNumber = static_cast<std::uint32_t>(pieceIndex / kPiecesPerFolder + 1);
  // Lower numbers count as made already, so pieces are to come in rising order. A resumed run
  // starts from 0 here and makes, or takes over, the folder of its first piece.
  if (folderNumber > madeFolders_) {
    if (CardResult failed = MakePieceFolder(folderNumber)) return failed;
  }
  const std::string unfinished(kUnfinishedPieceName);
  const std::string folderName = PieceFolderName(folderNumber);
  // Each turn draws a new name, and only kFileExists leads to another turn. `*relativeName` is
  // written on success alone, so after a failure the caller's string is unchanged.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = folderName + "/" + std::string(namer.PieceFileName().View());
    const IoCode code = host_.RenameIn(folder_.handle, unfinished.c_str(), name.c_str(), false);
    if (code == io_code::kFileExists) continue;
    if (code == io_code::kPathNotFound) return NotAPieceFolder(Path(folderName));
    if (code != io_code::kOk) {
      return CardFailure{"cannot name the piece " + Quoted(Path(name)), code, ""};
    }
    *relativeName = name;
    return std::nullopt;
  }
  return CardFailure{"cannot find a free piece name in " + Quoted(Path(folderName)),
                     io_code::kFileExists, ""};
}

CardResult OutputFolder::RenamePiece(std::string_view wanted, std::string* relativeName) {
  // `*relativeName` must hold a slash, as PlacePiece leaves it: "0001/742.jpg" gives the folder
  // "0001".
  const std::size_t slash = relativeName->rfind('/');
  return NameInFolder(relativeName->substr(0, slash), wanted, relativeName);
}

CardResult OutputFolder::MovePiece(std::string_view folder, std::string_view wanted,
                                   std::string* relativeName) {
  const std::string folderName(folder);
  // Photos that follow each other into one folder make it once. The name is kept only after
  // MakeFolders succeeds, so a failed folder is tried again.
  if (folderName != movedInto_) {
    if (CardResult failed = MakeFolders(folderName)) return failed;
    movedInto_ = folderName;
  }
  return NameInFolder(folderName, wanted, relativeName);
}

CardResult OutputFolder::MakeFolders(const std::string& folder) {
  // Works from the outermost folder inwards, since each must exist before the next can be made in
  // it: "DCIM/100CANON" makes "DCIM", then finds no further slash, and substr with npos takes the
  // whole path.
  for (std::size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
    if (CardResult failed = MakeFolder(folder.substr(0, end), true)) return failed;
    if (end == std::string::npos) return std::nullopt;
  }
}

CardResult OutputFolder::NameInFolder(const std::string& folderName, std::string_view wanted,
                                      std::string* relativeName) {
  // Copy numbers are kept for one folder at a time. Coming back to an earlier folder starts them
  // afresh, and kFileExists then leads past the names in use.
  if (folderName != copiesFolder_) {
    copiesFolder_ = folderName;
    nextCopy_.clear();
  }
  // Names that differ only in case are one name on Windows and on FAT.
  const std::string key = AsciiFolded(wanted);
  // The copy number to try next, 0 for the name itself.
  std::uint32_t& copy = nextCopy_[key];
  // The contact sheet's own names in the folder are never a photo's.
  if (copy == 0 && IsSheetName(wanted)) copy = 2;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string leaf = copy == 0 ? std::string(wanted) : NameWithCopyNumber(wanted, copy);
    // `copy` refers into the map, so it moves on before the rename and the next namesake starts
    // past this name: "a.jpg" leaves 2, "a (2).jpg" leaves 3.
    copy = copy == 0 ? 2 : copy + 1;
    const std::string name = folderName + "/" + leaf;
    // The piece bears this name already; without this check its own entry could count as a
    // namesake.
    if (name == *relativeName) return std::nullopt;
    const IoCode code =
        host_.RenameIn(folder_.handle, relativeName->c_str(), name.c_str(), false);
    if (code == io_code::kFileExists) continue;
    if (code == io_code::kPathNotFound) return NotAPieceFolder(Path(folderName));
    if (code != io_code::kOk) {
      return CardFailure{"cannot name the piece " + Quoted(Path(name)), code, ""};
    }
    *relativeName = name;
    return std::nullopt;
  }
  return CardFailure{"cannot find a free name for " + Quoted(Path(*relativeName)),
                     io_code::kFileExists, ""};
}
