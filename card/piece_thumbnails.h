#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/piece_thumbnails_ahead.h"
#include "common/card_failure.h"
#include "common/piece_record.h"
#include "common/run_folder.h"
#include "host/host_files.h"
#include "sheet/sheet_thumbnails.h"

// The contact sheet's thumbnails, in a thumbs folder beside each piece:
// piece 0001/742.jpg's is 0001/thumbs/742.jpg (PieceThumbnailName), and
// DCIM/100CANON/IMG_1234.JPG's, DCIM/100CANON/thumbs/IMG_1234.JPG. Each is read
// back from the piece file, relative to the held DIR, and written anew
// under a pending name renamed into place, as the pages are. A folder's
// are made on a few threads side by side, where the host serves threads.
//
// Which picture: a whole photo's Exif thumbnail where it has one, which
// costs a read of its first 128 KiB; else the photo decoded at 1/8, which
// costs a read of the piece, a chunk at a time, and some milliseconds a
// megabyte. Each thread holds the head and one chunk, whatever the
// photo's size. A photo put
// back together, or one that breaks off, is always decoded: the picture a
// camera stored shows the photo it took, not the bytes this piece holds.
//
// The date taken, from the Exif data at the head of every piece, is read
// from the same bytes; where no thumbnail is made (one is in place, or none
// is wanted) the piece's first kExifHeadBytes are read for it alone.
//
// Where the host serves threads, a piece's look can be made ahead, while
// the pass goes on (MakeAhead): the folder's page then takes it as made.
class PieceThumbnails final : public SheetThumbnails {
 public:
  // A piece larger than this is not decoded: only a whole photo's Exif
  // thumbnail shows it, else its own file.
  static constexpr std::uint64_t kLargestDecoded = std::uint64_t{64} << 20;

  PieceThumbnails(HostFiles& host, const RunFolder& folder);

  CardResult LooksOf(std::span<const PieceRecord> pieces, std::vector<PieceLook>* looks) override;

  // The record of a piece placed in its folder is final, and the sheet will
  // ask for its look: it is made now, beside the pass, where the host
  // serves threads. A piece whose file goes before its look is taken (a
  // broken piece a join replaces) is Forget before the sheet is written
  // again: Forget waits for the looks under way, so that no thumbnail of
  // it is left.
  void MakeAhead(const PieceRecord& piece);

  // From here on a thumbnail already in place is taken as it is: the sheet
  // written again from the report, after the run made each of its pieces'
  // thumbnails, or after the run it resumes did.
  void KeepWritten();
  // From here on only the thumbnails in place are shown, and none is made
  // nor any date read: a stopped run writes its pages at once, a piece
  // without a thumbnail is shown by its own file, and each is dated by its
  // file system record alone.
  void MakeNoMore();
  // Removes the thumbnail of a piece whose file is gone.
  void Forget(std::string_view pieceName);

 private:
  // One piece's look; `head` is the thread's own buffer for its first bytes.
  CardResult LookOf(const PieceRecord& piece, std::vector<std::uint8_t>& head, PieceLook* look);
  // Whether the thumbnail `name` is in place.
  bool ThumbnailWritten(const std::string& name);
  CardResult MakeThumbnailFolder(std::string_view pieceName);

  HostFiles& host_;
  const RunFolder& folder_;
  bool keepWritten_ = false;
  bool makeNoMore_ = false;
  // The piece folder whose thumbs folder MakeAhead made last.
  std::string aheadFolder_;
  // Where the host serves threads; the flags above change only while it
  // has no look under way.
  std::unique_ptr<PieceThumbnailsAhead> ahead_;
};
