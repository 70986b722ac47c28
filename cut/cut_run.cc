#include "cut/cut_run.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/file_names.h"
#include "common/offset_list_reader.h"
#include "cut/cut_checks.h"
#include "cut/piece_naming.h"

namespace {

// A piece shorter than this is extended to a later offset.
constexpr std::int32_t kMinimumPieceLength = 1024;
// Drawn names in a row that may be taken before the run gives up.
constexpr int kNameAttempts = 65536;

// The transfer buffer of every chunk. Only bytes that a read delivered are
// ever written from it, so its size shows in no piece file.
constexpr std::size_t kChunkSize = 1024 * 1024;
alignas(64) std::array<std::uint8_t, kChunkSize> Buf;

// e - b in 32-bit two's complement: wraps, as the list's offsets are signed
// 32-bit values.
std::int32_t PieceLength(std::int32_t b, std::int32_t e) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(e) - static_cast<std::uint32_t>(b));
}

class CutRun {
 public:
  CutRun(HostFiles& host, InOutRes& io) : host_(host), io_(io), FileIn(host, io) {}

  RunOutcome Run(const TimeOfDay& startTime);

 private:
  enum class PieceEnd { Copied, ListEnded };

  RunOutcome CutPiece(std::int32_t b, std::int32_t& e, PieceEnd& end);
  IoCode CreatePieceFile(FileHandle& FileOut, PieceName& name);
  RunOutcome CopyPiece(FileHandle FileOut, std::int32_t i, std::uint64_t& copied);
  RunOutcome DiscardPiece(FileHandle FileOut, const PieceName& name, ErrorLocation closeCheck,
                          ErrorLocation removeCheck);
  RunOutcome Failure(ErrorLocation where) const { return RunOutcome::Failure(io_, where); }

  HostFiles& host_;
  InOutRes& io_;
  OffsetListReader FileIn;
  FileHandle File2 = kNoFile;
  PieceNamer namer_;
};

RunOutcome CutRun::Run(const TimeOfDay& startTime) {
  namer_.SeedFromClock(startTime);
  FileIn.Open(kListName);
  if (io_.Pending()) return Failure(cut_check::kOpenList);
  io_.Record(host_.OpenForReading(kSourceName, &File2));
  if (io_.Pending()) return Failure(cut_check::kOpenSource);

  std::int32_t b = FileIn.ReadValue();
  if (io_.Pending()) return Failure(cut_check::kReadFirstValue);
  for (;;) {
    const bool listEnded = FileIn.AtEnd();
    if (io_.Pending()) return Failure(cut_check::kAtEndOfList);
    if (listEnded) break;
    std::int32_t e = 0;
    PieceEnd end;
    if (RunOutcome outcome = CutPiece(b, e, end); outcome.Failed()) return outcome;
    // The list ran out while the last piece was being extended: an orderly end
    // that leaves the list and the source to the host to close.
    if (end == PieceEnd::ListEnded) return RunOutcome::Success();
    b = e;
  }

  FileIn.Close();
  if (io_.Pending()) return Failure(cut_check::kCloseList);
  io_.Record(host_.Close(File2));
  if (io_.Pending()) return Failure(cut_check::kCloseSource);
  return RunOutcome::Success();
}

// One pass of the piece loop: reads the end offset, creates the piece file,
// extends the piece to at least 1024 bytes and copies it. `e` is left at the
// last value read.
RunOutcome CutRun::CutPiece(std::int32_t b, std::int32_t& e, PieceEnd& end) {
  e = FileIn.ReadValue();
  if (io_.Pending()) return Failure(cut_check::kReadEndValue);

  FileHandle FileOut = kNoFile;
  PieceName s;
  io_.Record(CreatePieceFile(FileOut, s));
  if (io_.Pending()) return Failure(cut_check::kCreatePiece);

  // A negative start, from a list edited by hand, is the unsigned position
  // with the same bits.
  io_.Record(host_.Seek(File2, static_cast<std::uint32_t>(b)));
  if (io_.Pending()) return Failure(cut_check::kSeekSource);

  std::int32_t i = PieceLength(b, e);
  while (i < kMinimumPieceLength) {
    const bool listEnded = FileIn.AtEnd();
    if (io_.Pending()) return Failure(cut_check::kAtEndExtending);
    if (listEnded) {
      end = PieceEnd::ListEnded;
      return DiscardPiece(FileOut, s, cut_check::kCloseUnfinishedPiece,
                          cut_check::kRemoveUnfinishedPiece);
    }
    e = FileIn.ReadValue();
    if (io_.Pending()) return Failure(cut_check::kReadExtending);
    i = PieceLength(b, e);
  }

  end = PieceEnd::Copied;
  std::uint64_t copied = 0;
  if (RunOutcome outcome = CopyPiece(FileOut, i, copied); outcome.Failed()) return outcome;
  // A piece that starts at or past the end of the source gets no file.
  if (copied == 0) {
    return DiscardPiece(FileOut, s, cut_check::kCloseEmptyPiece, cut_check::kRemoveEmptyPiece);
  }
  io_.Record(host_.Close(FileOut));
  if (io_.Pending()) return Failure(cut_check::kClosePiece);
  return RunOutcome::Success();
}

// Creates the piece file under a freshly drawn name. A name already in use
// is never overwritten: the next name is drawn instead.
IoCode CutRun::CreatePieceFile(FileHandle& FileOut, PieceName& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = namer_.PieceFileName();
    IoCode code = host_.CreateNew(name.CStr(), &FileOut);
    if (code != io_code::kFileExists) return code;
  }
  return io_code::kFileExists;
}

// Copies the next i bytes of the source into the piece file, or as many as
// the source still holds. The host copies what it can by itself; the rest
// goes through Buf, by reads and writes that are checked, and only the bytes
// a read delivered are written.
RunOutcome CutRun::CopyPiece(FileHandle FileOut, std::int32_t i, std::uint64_t& copied) {
  std::uint64_t remaining = static_cast<std::uint64_t>(i);
  // Once the host has copied nothing, the rest of the piece goes through Buf:
  // a source it cannot copy from costs no refused call per chunk.
  bool hostCopies = true;
  while (remaining > 0) {
    const std::size_t asked =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, Buf.size()));
    if (hostCopies) {
      const std::size_t byHost = host_.CopyBetween(File2, FileOut, asked);
      remaining -= byHost;
      copied += byHost;
      hostCopies = byHost > 0;
      continue;
    }
    std::size_t NumRead = 0;
    io_.Record(host_.Read(File2, std::span(Buf.data(), asked), &NumRead));
    if (io_.Pending()) return Failure(cut_check::kReadChunk);
    if (NumRead == 0) break;

    std::size_t NumWrite = 0;
    IoCode code = host_.Write(FileOut, std::span(Buf.data(), NumRead), &NumWrite);
    // A full disk: the piece keeps what it took, and the run fails.
    if (code == io_code::kOk && NumWrite < NumRead) code = io_code::kShortWrite;
    io_.Record(code);
    if (io_.Pending()) return Failure(cut_check::kWriteChunk);

    remaining -= NumRead;
    copied += NumRead;
  }
  return RunOutcome::Success();
}

// Leaves no empty piece file behind after an orderly end.
RunOutcome CutRun::DiscardPiece(FileHandle FileOut, const PieceName& name, ErrorLocation closeCheck,
                                ErrorLocation removeCheck) {
  io_.Record(host_.Close(FileOut));
  if (io_.Pending()) return Failure(closeCheck);
  io_.Record(host_.Remove(name.CStr()));
  if (io_.Pending()) return Failure(removeCheck);
  return RunOutcome::Success();
}

}  // namespace

RunOutcome RunCut(HostFiles& host, InOutRes& io, const TimeOfDay& startTime) {
  return CutRun(host, io).Run(startTime);
}
