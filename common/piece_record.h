#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/piece_folders.h"
#include "common/piece_type.h"
#include "host/media_description.h"
#include "host/sha256.h"

// One stretch of a piece file and where its bytes came from in the source.
// A run whose bytes could not be read holds zeros in the piece (zeroFill).
struct ByteRun {
  std::uint64_t fileOffset = 0;  // where the run starts in the piece file
  std::uint64_t imgOffset = 0;   // where it starts in the source
  std::uint64_t length = 0;
  bool zeroFill = false;

  friend bool operator==(const ByteRun&, const ByteRun&) = default;
};

// A stretch of the source that could not be read. Its bytes count as zeros,
// so that every later offset stays true.
struct UnreadableRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  std::uint64_t End() const { return offset + length; }
  friend bool operator==(const UnreadableRange&, const UnreadableRange&) = default;
};

// Adds a range after those of the list, joined to the last one where the
// two meet.
inline void AddUnreadable(std::vector<UnreadableRange>& ranges, UnreadableRange range) {
  if (range.length == 0) return;
  if (!ranges.empty() && ranges.back().End() == range.offset) {
    ranges.back().length += range.length;
  } else {
    ranges.push_back(range);
  }
}

// A piece of an image that breaks off before its end (--type=jpeg): why,
// and the offset in the source where the image breaks off: where the piece
// ends, or, where its coded data stopped decoding before the structure
// broke, that byte (the piece then runs on to where the structure ends).
struct IncompleteImage {
  std::string reason;  // "broken", "next-start" or "source-end"
  std::uint64_t offset = 0;
  // Where the pass went on looking for starts, when that lies inside the
  // piece: the bytes after it were taken on the word of segment lengths
  // that the break proved unsound, and may hold photos of their own.
  std::optional<std::uint64_t> startsLookedForFrom;

  friend bool operator==(const IncompleteImage&, const IncompleteImage&) = default;
};

// What a multi-picture index came to (--type=jpeg): the images it lists
// after the first one, all followed, or an index the piece could not follow,
// which then ends at the first image's end.
struct MultiPictureNote {
  bool sound = false;
  std::uint64_t images = 0;  // when sound

  friend bool operator==(const MultiPictureNote&, const MultiPictureNote&) = default;
};

// The file system record that names a photo: that of a file whose first
// data byte is the photo's first byte and whose size is the photo's length.
struct OriginalFile {
  // From the file system's root, '/' between names; any bytes the medium
  // held.
  std::string path;
  std::uint64_t size = 0;
  // The record's address in its file system (MFT entry, inode, FAT entry).
  std::uint64_t inode = 0;
  // Seconds since 1970 in UTC; 0 where the file system keeps none.
  std::int64_t mtime = 0;
  std::int64_t crtime = 0;
  std::int64_t atime = 0;
  bool deleted = false;
  // libtsk's name of the file system ("fat32", "exfat", "ntfs", "ext4"),
  // where it starts in the source, and its place in the partition table
  // from 1 (0 without one).
  std::string fileSystem;
  std::uint64_t fileSystemOffset = 0;
  std::uint32_t partition = 0;
  // A deleted FAT32 entry whose first cluster had lost its high 16 bits:
  // the one cluster with its low 16 bits where an image starts.
  bool clusterHighBitsLost = false;

  friend bool operator==(const OriginalFile&, const OriginalFile&) = default;
};

// What markcard knows of one finished piece: what the report records and
// the contact sheet shows.
// What told a joined photo's fragments.
enum class JoinSource : std::uint8_t { kSearch, kFileSystemRecord, kBlockLists };

struct PieceRecord {
  // The piece file's path relative to the output folder, with '/' between
  // folder and name: "0001/742.jpg".
  std::string filename;
  // Where the piece starts in the source, and its length in bytes.
  std::uint64_t imgOffset = 0;
  std::uint64_t size = 0;
  // The bytes of the piece, in order; one run unless some were unreadable.
  std::vector<ByteRun> runs;
  // Absent when the run makes no digests.
  std::optional<Sha256Digest> sha256;
  // The length of the JPEG image at the head of the piece, up to and
  // including its end-of-image marker; absent where the walk found no end.
  std::optional<std::uint64_t> imageLength;
  std::optional<IncompleteImage> incomplete;
  // --type=jpeg, a piece of the pass: what judged where its image ends,
  // "decoded" (its coded data, decoded to the frame's every block) or
  // "structure" (its markers and lengths alone, for a coding the decoder
  // does not follow); empty otherwise.
  std::string judged;
  std::optional<MultiPictureNote> multiPicture;
  // --type=jpeg: a photo put back together from its fragments after the
  // pass, whose runs give each fragment in order: the name of the
  // incomplete piece it replaces, whose record stays earlier in the report.
  std::optional<std::string> replaces;
  // With `replaces`: the cluster size the search joined on, and the file
  // system that told it ("FAT", "exFAT", "NTFS", "ext"), or "none" where
  // the size was tried without one.
  std::uint32_t clusterSize = 0;
  std::string clusterSizeFrom;
  // Where a joined photo's fragments were found: by the search, in the runs
  // a file system record maps, or along the block lists a deleted file left.
  JoinSource joinedFrom = JoinSource::kSearch;
  // --type=jpeg: the false starts passed over between the piece before and
  // this one, so that a resumed run counts those of the stopped one too.
  std::uint64_t falseStartsBefore = 0;
  // A complete photo that one file system record fits, its name and times
  // there; where more than one fits, how many, and none names it.
  std::optional<OriginalFile> original;
  std::uint32_t originalsFitting = 0;
  // A complete photo that no record names, named from its Exif data: when
  // it was taken and the camera's model, "2020-08-27_23-16-12_Pixel_4a".
  std::string exifName;

  friend bool operator==(const PieceRecord&, const PieceRecord&) = default;
};

// The choices that shape a run's pieces, which a resumed run must keep.
struct PieceShape {
  PieceType type = PieceType::kJpeg;
  bool trim = false;
  bool digests = true;
  PieceLayout layout = PieceLayout::kNumbered;

  friend bool operator==(const PieceShape&, const PieceShape&) = default;
};

// Where the pass looked for the next start after a piece it made: the piece's
// end, or, where the bytes after some point were stepped over on the word of
// lengths the break proved unsound, that point.
inline std::uint64_t PassGoesOnFrom(const PieceRecord& piece) {
  if (piece.incomplete && piece.incomplete->startsLookedForFrom) {
    return *piece.incomplete->startsLookedForFrom;
  }
  return piece.imgOffset + piece.size;
}

// What the report's head and the contact sheet say of the whole run.
struct RunDescription {
  std::string program;      // "markcard"
  std::string version;      // "1.0.0"
  std::string commandLine;  // the arguments joined by spaces, as given
  std::string startTime;    // ISO 8601 in UTC: "2026-12-24T06:26:51Z"
  std::string sourcePath;   // SOURCE as given on the command line
  std::uint64_t sourceSize = 0;
  // What tells SOURCE apart beside its size, whatever its name (see
  // SampleDigest); empty where it could not be told.
  std::string sampleDigest;
  // Absent in the reports of runs that knew only one type (jfif).
  std::optional<PieceShape> shape;
  // What SOURCE is made of: its parts, the hashes its acquisition stored.
  MediaDescription media;
};
