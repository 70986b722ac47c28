#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/piece_record.h"
#include "sheet/sheet_thumbnails.h"

// The date the sheet shows a piece by, and sorts it by: when the photo was
// taken, where its own Exif data says; else when its file system record
// says the file was last modified; else none.
struct PieceDate {
  // "taken" or "modified", the word the caption shows before the date;
  // empty where the piece has no date.
  std::string_view kind;
  // "2020-01-24 23:11:53", which sorts as text: taken in the camera's
  // clock's time, modified in UTC.
  std::string text;

  bool Known() const { return !kind.empty(); }
};

PieceDate DateOf(const PieceRecord& piece, const PieceLook& look);

// Seconds since 1970 in UTC as "2020-01-24 23:11:53".
std::string UtcDateText(std::int64_t seconds);
