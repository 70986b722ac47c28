#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/card_failure.h"
#include "cut/piece_naming.h"
#include "host/host_files.h"

// The folder a run writes into: the report, the contact sheets, and the
// numbered piece folders. A piece is written under a temporary name at the
// top and moved into its folder under a drawn name once it is complete, so
// that no piece name ever shows a half-written piece.
class OutputFolder {
 public:
  static constexpr std::string_view kReportName = "report.xml";
  static constexpr std::string_view kUnfinishedPieceName = "piece-in-progress.part";

  OutputFolder(HostFiles& host, std::string dir);

  // DIR/relative.
  std::string Path(std::string_view relative) const;
  const std::string& Dir() const { return dir_; }
  // The folder that holds DIR: where DIR will be made when it is missing.
  std::string ParentDir() const;

  // For a new run: makes DIR where it is missing. A file under that name,
  // or a folder that holds anything, is refused: two runs never mix.
  CardResult PrepareEmpty();

  // Moves the finished unfinished-piece file into the folder of piece
  // number `pieceIndex` (from 0), under the first drawn name not in use
  // there, and gives that name relative to DIR ("0001/742.jpg").
  CardResult PlacePiece(std::uint64_t pieceIndex, PieceNamer& namer, std::string* relativeName);

 private:
  CardResult MakePieceFolder(std::uint32_t number);

  HostFiles& host_;
  std::string dir_;
  // The highest piece folder known to exist.
  std::uint32_t madeFolders_ = 0;
};
