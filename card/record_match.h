#pragma once

#include <cstdint>
#include <string_view>

#include "card/file_system_records.h"
#include "common/piece_record.h"

// Gives a carved photo the name of the file system record that is its file,
// strictly: the record's first data byte is the photo's first byte and the
// record's size is the photo's length, to the byte. A photo that is not
// complete takes no name; one that two records fit (two names of one file,
// or two file systems' records of the same bytes) takes neither, and its
// record says how many fit, unless one of them is live and the others
// deleted (TellingRecord). Never a name on a likeness of names or times.
class RecordMatch {
 public:
  explicit RecordMatch(FileSystemRecords records);

  bool Empty() const { return records_.records.empty(); }
  // The records, sorted by first data byte, then size.
  const FileSystemRecords& Records() const { return records_; }
  // Sets piece.original, or piece.originalsFitting where more than one
  // record fits.
  void Name(PieceRecord& piece) const;
  // Whether some record's path gives `pieceName` as a photo's name
  // (OriginalPieceName). A look at every record: for the few names a
  // resumed run finds unreported.
  bool GivesName(std::string_view pieceName) const;

 private:
  FileSystemRecords records_;
};
