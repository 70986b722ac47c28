#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/card_failure.h"
#include "common/run_folder.h"
#include "cut/piece_naming.h"
#include "host/held_folders.h"

// The folder a run writes into: the report, the contact sheets, and the
// numbered piece folders. A piece is written under a temporary name at the
// top and moved into its folder under a drawn name once it is complete, so
// that no piece name ever shows a half-written piece. DIR is opened once,
// and everything in it is made, opened, renamed and removed relative to
// that handle: a DIR renamed away, or a link put in its place or in it,
// redirects nothing.
class OutputFolder {
 public:
  static constexpr std::string_view kReportName = "report.xml";
  static constexpr std::string_view kUnfinishedPieceName = "piece-in-progress.part";

  OutputFolder(HeldFolders& host, std::string dir);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // DIR/relative, as the messages show it.
  std::string Path(std::string_view relative) const { return folder_.Shown(relative); }
  const std::string& Dir() const { return folder_.dir; }
  // The folder that holds DIR: where DIR will be made when it is missing.
  std::string ParentDir() const;
  // DIR, once held; the handle is kNoFile before.
  const RunFolder& Folder() const { return folder_; }
  bool Held() const { return folder_.handle != kNoFile; }

  // For a new run: makes DIR where it is missing, and holds it. A file
  // under that name, or a folder that holds anything, is refused: two runs
  // never mix.
  CardResult PrepareEmpty();
  // Holds DIR, which must be a real folder (no link) that the caller owns
  // and no one else may write to: anyone who may write to it could put
  // links in it for the run to follow.
  CardResult Hold();

  // Moves the finished unfinished-piece file into the folder of piece
  // number `pieceIndex` (from 0), under the first drawn name not in use
  // there, and gives that name relative to DIR ("0001/742.jpg").
  CardResult PlacePiece(std::uint64_t pieceIndex, PieceNamer& namer, std::string* relativeName);
  // Renames the placed piece `*relativeName` in its folder to `wanted`, or
  // where another entry has that name, to the first free one with a copy
  // number (NameWithCopyNumber), and gives the new name relative to DIR.
  CardResult RenamePiece(std::string_view wanted, std::string* relativeName);
  // As RenamePiece, but into `folder`, relative to DIR ("DCIM/100CANON"),
  // which is made where it is missing, with every folder on its way. Each
  // of those must be a real folder of the caller: a link or a file under
  // one of their names stops the run (NotAPieceFolder).
  CardResult MovePiece(std::string_view folder, std::string_view wanted, std::string* relativeName);

 private:
  CardResult MakePieceFolder(std::uint32_t number);
  CardResult MakeFolder(const std::string& name, bool onTheWay);
  // Makes `folder` and each one on its way that is missing.
  CardResult MakeFolders(const std::string& folder);
  CardResult NameInFolder(const std::string& folderName, std::string_view wanted,
                          std::string* relativeName);

  HeldFolders& host_;
  RunFolder folder_;
  // The highest piece folder known to exist.
  std::uint32_t madeFolders_ = 0;
  // The folder that photos were last renamed in, and the copy number to
  // try first for each name there: a card of many "image.jpg" costs one
  // rename a photo, not one for each of its namesakes.
  std::string copiesFolder_;
  std::unordered_map<std::string, std::uint32_t> nextCopy_;
  // The folder MovePiece made, or found made, last.
  std::string movedInto_;
};

// The failure for a name in DIR where a piece folder belongs that is no
// folder of the run: a file, a link, another user's folder.
CardFailure NotAPieceFolder(const std::string& shown);
