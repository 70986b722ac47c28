#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"

// Where the contact sheet gets each piece's thumbnail: a small picture of
// it, a file in DIR beside the pages, so that a page of 500 photos of
// 10 MB opens as fast as one of 500 small ones.
class SheetThumbnails {
 public:
  virtual ~SheetThumbnails() = default;
  // The thumbnails of a folder's finished pieces, made where they are not
  // yet, all at once so that they can be made side by side: (*names)[i] is
  // pieces[i]'s name relative to DIR ("0001/thumbs/742.jpg"), or empty
  // where the piece has none and the sheet shows the piece itself.
  virtual CardResult ThumbnailsOf(std::span<const PieceRecord> pieces,
                                  std::vector<std::string>* names) = 0;
};
