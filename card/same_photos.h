#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"
#include "host/file_reading.h"
#include "host/sha256.h"

// Photos with the same SHA-256 digest are one photo found twice: a copy, an
// older version, a file and its backup. The run tells them in its report
// and on its sheet, and leaves every file where it is.
//
// Records go into the report as their pieces finish, so two pieces of one
// photo are known only at the end. Until then the run keeps, for each
// complete photo with a digest, the digest and the record's place in the
// report: 40 bytes a photo, 4 MB for 100,000 photos. The names of the
// pieces that turn out to share a photo are read back from the report.
class PhotoDigests {
 public:
  // The report's next record, of this run or an earlier one: every record
  // takes a place, and a complete photo (none `incomplete`) with a digest
  // is kept. A piece that a joined photo replaces is an incomplete one.
  void Take(const PieceRecord& record);

  // The places (from 0) of the photos that share their digest with another,
  // one group per digest, each group in the order of its places, the groups
  // in the order of their first places. Sorts what it holds by digest:
  // whatever is taken after this comes out only at the next call.
  std::vector<std::vector<std::uint64_t>> SharedPlaces();

  std::uint64_t RecordCount() const { return records_; }

 private:
  struct Photo {
    Sha256Digest digest;
    std::uint64_t place = 0;
  };
  static_assert(sizeof(Photo) == 40, "a digest and a place, no padding");

  std::vector<Photo> photos_;
  std::uint64_t records_ = 0;
};

// The groups of `places` by the names their records give in the open
// report (read from its start; `shown` names it in a message): each group's
// names sorted, the groups in the order of their first names. A piece that
// a joined photo replaced is gone from DIR and left out, and so is a group
// that has one piece left.
CardResult NameSamePhotos(FileReading& host, FileHandle report, const std::string& shown,
                          const std::vector<std::vector<std::uint64_t>>& places,
                          std::vector<std::vector<std::string>>* groups);
