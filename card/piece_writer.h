#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "card/card_failure.h"
#include "card/digest_worker.h"
#include "card/piece_record.h"
#include "host/host_files.h"

// The piece under way: its file under the unfinished name, and what the
// record of it will say. Its bytes arrive in order, each exactly once, and
// go on to the digest worker, where there is one.
class PieceWriter {
 public:
  PieceWriter(HostFiles& host, std::string unfinishedPath, DigestWorker* digests);
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool Open() const { return file_ != kNoFile; }
  std::uint64_t Start() const { return record_.imgOffset; }

  // Begins the piece that starts at `start` in the source.
  CardResult Begin(std::uint64_t start);
  // The next bytes of the piece; `zeroFill` when they stand for bytes of
  // the source that could not be read.
  CardResult Append(std::span<const std::uint8_t> bytes, bool zeroFill);
  // Closes the file and gives the record, without its name and its digest.
  CardResult Finish(PieceRecord* record);
  // Closes the file and removes it: the piece is given up. Its digest, if
  // one was under way, still comes out of the worker, after those of the
  // pieces finished before it.
  void Abandon();

 private:
  void AddRun(std::uint64_t length, bool zeroFill);

  HostFiles& host_;
  std::string unfinishedPath_;
  DigestWorker* digests_;
  FileHandle file_ = kNoFile;
  PieceRecord record_;
};
