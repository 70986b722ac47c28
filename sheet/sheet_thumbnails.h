#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"

// What the sheet shows of a piece that only its own bytes tell.
struct PieceLook {
  // Its thumbnail's name relative to DIR ("0001/thumbs/742.jpg"); empty
  // where it has none and the sheet shows the piece itself.
  std::string thumbnail;
  // When the photo was taken, as its own data says: "2020-01-24 23:11:53"
  // in the camera's clock's time; empty where it says nothing.
  std::string dateTaken;

  friend bool operator==(const PieceLook&, const PieceLook&) = default;
};

// Where the contact sheet gets each piece's look: a small picture of it, a
// file in DIR beside the pages, so that a page of 500 photos of 10 MB opens
// as fast as one of 500 small ones, and the date in its Exif data, read
// from the same bytes.
class SheetThumbnails {
 public:
  virtual ~SheetThumbnails() = default;
  // The looks of a folder's finished pieces, thumbnails made where they are
  // not yet, all at once so that they can be made side by side: (*looks)[i]
  // is pieces[i]'s.
  virtual CardResult LooksOf(std::span<const PieceRecord> pieces,
                             std::vector<PieceLook>* looks) = 0;
};
