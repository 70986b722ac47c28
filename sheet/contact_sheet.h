#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/piece_record.h"

// The contact sheet: HTML pages that show every piece of a run as a
// thumbnail, for a person to look through the pieces in a browser. The
// output folder's index.html shows the run, an index of the piece folders and
// the pieces of folder 0001; each folder's own index.html shows its pieces.
// No page holds more than one folder's pieces, so that a card of a hundred
// thousand pieces opens as fast as one of fifty.
//
// The pages stand alone: their style and script are inline, they load
// nothing but the piece files beside them, and a Content-Security-Policy
// forbids everything else. Without script a page still shows every picture
// and caption; with it, the browser marks each piece it could decode or not
// (data-decoded="yes" or "no") and counts those it could not.

// What every page says of the whole run. The number of pieces is enough to
// know the folders: all but the last hold kPiecesPerFolder.
struct SheetHead {
  RunDescription run;
  std::uint64_t pieceCount = 0;

  // The number of piece folders: none when there are no pieces. Folder
  // numbers are 32-bit, as PieceFolderName takes them.
  std::uint32_t FolderCount() const;
  // How many pieces folder `folderNumber` (from 1) holds: 0 past the last.
  std::uint64_t PiecesInFolder(std::uint32_t folderNumber) const;
};

// The path of a folder's page relative to the output folder:
// "0001/index.html".
std::string FolderPagePath(std::uint32_t folderNumber);

// The page DIR/NNNN/index.html for folder `folderNumber`, showing `pieces`
// (that folder's records; their file names are relative to DIR). It needs
// the pieces known when it is written, not all of them: it links to the
// next folder where `head` counts a piece in it, and leaves the totals and
// the folder index to the first page, so that each folder's page can be
// written as soon as the next folder begins.
std::string FolderPage(const SheetHead& head, std::uint32_t folderNumber,
                       std::span<const PieceRecord> pieces);

// The first page, DIR/index.html: the run, the folder index, and the pieces
// of folder 0001.
std::string TopPage(const SheetHead& head, std::span<const PieceRecord> firstFolderPieces);
