#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "card/piece_worker_pool.h"
#include "common/card_failure.h"
#include "common/piece_record.h"
#include "common/run_folder.h"
#include "host/held_folders.h"
#include "jpeg/jpeg_image_end.h"

// The piece under way: its file under the unfinished name, and what the
// record of it will say. Its bytes arrive in order, each exactly once; they
// go on to the digest worker, where there is one, and to the walk that
// finds where the image at the piece's head ends: on the image-end worker,
// where there is one, or here. Trimmed, the piece file takes the bytes only
// up to that end, where one is found, so a trimmed piece is walked here.
class PieceWriter {
 public:
  // Without `imageEnds` the walk is the writer's own; `trim` needs it so.
  // Where the caller walks the images itself (--type=jpeg), `walks` is false
  // and the record leaves the image length to the caller.
  // The piece file is `unfinishedName` in `folder`.
  // `codedData`, where given, decodes each piece's image beside the copy;
  // with `checksCodedData` and no workers, the writer decodes it itself, and
  // Verdict() tells what it found.
  PieceWriter(HeldFolders& host, const RunFolder& folder, std::string unfinishedName,
              DigestWorkers* digests, ImageEndWorkers* imageEnds, bool trim, bool walks = true,
              CodedDataWorkers* codedData = nullptr, bool checksCodedData = false);
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool Open() const { return file_ != kNoFile; }
  // What the writer's own decoding told of the piece finished last.
  const std::optional<JpegCodedDataCheck::Verdict>& Verdict() const { return verdict_; }
  std::uint64_t Start() const { return record_.imgOffset; }
  // The bytes of the source that the piece spans so far, trimmed or not.
  std::uint64_t SpanLength() const { return spanLength_; }

  // Begins the piece that starts at `start` in the source.
  CardResult Begin(std::uint64_t start);
  // The next bytes of the piece; `zeroFill` when they stand for bytes of
  // the source that could not be read.
  CardResult Append(std::span<const std::uint8_t> bytes, bool zeroFill);
  // Closes the file and gives the record, without its name, and without
  // what the workers still work out: its digest and, untrimmed, its image
  // length. The file stays the writer's until Placed().
  CardResult Finish(PieceRecord* record);
  // The finished file has its name in a piece folder: it is no longer the
  // writer's to remove.
  void Placed() { finishedUnplaced_ = false; }
  // Finish, with the piece file cut back to its first `length` bytes: bytes
  // written on the word of a multi-picture index that proved unsound. The
  // digest of what stays is made here, from the file, and is in the record.
  CardResult FinishCutTo(std::uint64_t length, PieceRecord* record);
  // Removes the file of the piece under way, or of the finished one not
  // yet placed: the piece is given up. Its results still come out of the
  // workers, after those of the pieces finished before it.
  void Abandon();

 private:
  void AddRun(std::uint64_t length, bool zeroFill);
  CardResult CutFile(std::uint64_t length, Sha256Digest* digest);
  std::string Shown() const { return folder_.Shown(unfinishedName_); }

  HeldFolders& host_;
  const RunFolder& folder_;
  std::string unfinishedName_;
  void FinishInWorkers();

  DigestWorkers* digests_;
  ImageEndWorkers* imageEnds_;
  CodedDataWorkers* codedData_;
  // The decoding, where no worker takes it.
  std::optional<JpegCodedDataCheck> check_;
  std::optional<JpegCodedDataCheck::Verdict> verdict_;
  bool trim_;
  bool walks_;
  // The walk, where no worker takes it.
  JpegImageEnd imageEnd_;
  std::uint64_t spanLength_ = 0;
  FileHandle file_ = kNoFile;
  // A failure between Finish and Placed leaves the closed file under the
  // unfinished name, which no report tells of.
  bool finishedUnplaced_ = false;
  PieceRecord record_;
};
