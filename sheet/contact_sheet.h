#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/piece_record.h"
#include "sheet/same_photo_marks.h"
#include "sheet/sheet_thumbnails.h"

// The contact sheet: HTML pages that show every piece of a run as a
// thumbnail, for a person to look through the pieces in a browser. The
// output folder's index.html shows the run, an index of the piece folders and
// the pieces of folder 0001; each folder's own index.html shows its pieces.
// No page holds more than one folder's pieces, so that a card of a hundred
// thousand pieces opens as fast as one of fifty.
//
// The pages stand alone: their style and script are inline, they load
// nothing but the files beside them, and a Content-Security-Policy forbids
// everything else. Each piece is shown by its thumbnail where it has one,
// else by its own file, and carries one word for what it is: "whole",
// "joined" (a photo put back together from its fragments) or "incomplete".
// A photo that a file system record names shows that file's name, folder
// and whether it was deleted; a photo that other pieces hold as well (the
// same SHA-256 digest) names them, "the same photo as 0001/12.jpg"; a
// piece shows its date where it has one (PieceDate): when it was taken,
// else when its file was modified.
// The pieces of a page stand in the order of their offsets. Without script
// a page still shows every picture and caption; with it, the browser marks
// each piece it could show or not (data-decoded="yes" or "no"), counts
// those it could not, filters the pieces by their word, and orders them by
// offset, size, date or original name.

// What every page says of the whole run: how many pieces each folder
// holds, as the run put them there. Photos put back together take their
// places in the last folders and the pieces they replace leave theirs, so
// that no rule of full folders tells the counts.
struct SheetHead {
  RunDescription run;
  // Folder 0001's count first; a folder without pieces counts 0.
  std::vector<std::uint64_t> piecesInFolders;
  // The pieces that hold the same photo as others; none where absent.
  const SamePhotoMarks* samePhotos = nullptr;

  std::uint64_t PieceCount() const;
  // The number of piece folders: none when there are no pieces. Folder
  // numbers are 32-bit, as PieceFolderName takes them.
  std::uint32_t FolderCount() const;
  // How many pieces folder `folderNumber` (from 1) holds: 0 past the last.
  std::uint64_t PiecesInFolder(std::uint32_t folderNumber) const;
};

// The word a piece carries on the sheet: "joined" for a photo put back
// together, "whole" for an image that ends within its piece, else
// "incomplete" (it breaks off, or no end of image was found).
std::string_view PieceState(const PieceRecord& piece);

// The looks of a page's pieces, by index: looks[i] is pieces[i]'s. A piece
// past the end is shown by its own file, without a date of its own data.
using PieceLooks = std::span<const PieceLook>;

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
                       std::span<const PieceRecord> pieces, PieceLooks looks = {});

// The first page, DIR/index.html: the run, the folder index, and the pieces
// of folder 0001.
std::string TopPage(const SheetHead& head, std::span<const PieceRecord> firstFolderPieces,
                    PieceLooks looks = {});
