#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "card/card_failure.h"
#include "card/piece_record.h"
#include "host/host_files.h"
#include "host/sha256.h"

// The piece under way: its file under the unfinished name, and what the
// record of it will say. Its bytes arrive in order, each exactly once; the
// digest is taken while they pass.
class PieceWriter {
 public:
  PieceWriter(HostFiles& host, std::string unfinishedPath, bool makeDigest);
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
  // Closes the file and gives the record, without its name.
  CardResult Finish(PieceRecord* record);
  // Closes the file and removes it: the piece is given up.
  void Abandon();

 private:
  void AddRun(std::uint64_t length, bool zeroFill);

  HostFiles& host_;
  std::string unfinishedPath_;
  bool makeDigest_;
  Sha256 digest_;
  FileHandle file_ = kNoFile;
  PieceRecord record_;
};
