/*
 * Writes one piece at a time to a file under the unfinished name, while the same bytes feed the
 * digest, the image-end walk and the coded-data decoding, on worker pools or inline. The calls run
 * Begin, Append for each stretch, Finish or FinishCutTo, then Placed. Abandon, which the
 * destructor also runs, gives up what is not placed: file_ tells it that a piece is open,
 * finishedUnplaced_ that a closed file is still the writer's to remove.
 */
#include "card/piece_writer.h"

#include <vector>

PieceWriter::PieceWriter(HeldFolders& host, const RunFolder& folder, std::string unfinishedName,
                         DigestWorkers* digests, ImageEndWorkers* imageEnds, bool trim, bool walks,
                         CodedDataWorkers* codedData, bool checksCodedData)
    : host_(host),
      folder_(folder),
      unfinishedName_(std::move(unfinishedName)),
      digests_(digests),
      imageEnds_(imageEnds),
      codedData_(codedData),
      check_(codedData == nullptr && checksCodedData ? std::optional<JpegCodedDataCheck>(std::in_place)
                                                     : std::nullopt),
      trim_(trim),
      walks_(walks) {}

PieceWriter::~PieceWriter() { Abandon(); }

// Clears what the last piece left, except check_, which FinishInWorkers resets when a piece ends.
CardResult PieceWriter::Begin(std::uint64_t start) {
  record_ = PieceRecord{};
  record_.imgOffset = start;
  imageEnd_ = JpegImageEnd{};
  spanLength_ = 0;
  if (IoCode code = host_.CreateNewIn(folder_.handle, unfinishedName_.c_str(), &file_)) {
    // Without a handle Abandon does nothing, which is right: no worker has had a byte of this
    // piece.
    file_ = kNoFile;
    return CardFailure{"cannot create " + Quoted(Shown()), code, ""};
  }
  return std::nullopt;
}

CardResult PieceWriter::Append(std::span<const std::uint8_t> bytes, bool zeroFill) {
  const std::uint64_t spanStart = spanLength_;
  spanLength_ += bytes.size();
  // The decoding and the walk take the bytes before the trim below shortens them; the digest and
  // the file take what is left.
  if (codedData_ != nullptr && !bytes.empty()) codedData_->Update(bytes);
  if (check_) check_->Feed(bytes);
  if (imageEnds_ != nullptr) {
    imageEnds_->Update(bytes);
  } else if (walks_) {
    imageEnd_.Feed(bytes);
    if (trim_ && imageEnd_.Length()) {
      const std::uint64_t end = *imageEnd_.Length();
      // With the end at 1200, a stretch of 500 bytes from 1000 keeps 200; the next starts at 1500,
      // past the end, and keeps none.
      bytes = bytes.first(static_cast<std::size_t>(end > spanStart ? end - spanStart : 0));
    }
  }
  if (bytes.empty()) return std::nullopt;
  // The digest worker starts on the bytes while they are being written.
  if (digests_ != nullptr) digests_->Update(bytes);
  std::size_t stored = 0;
  IoCode code = host_.Write(file_, bytes, &stored);
  if (code == io_code::kOk && stored < bytes.size()) code = io_code::kShortWrite;
  if (code == io_code::kShortWrite) return WriteFailure(Shown(), code, host_.LastShortWriteCause());
  if (code != io_code::kOk) return WriteFailure(Shown(), code);
  AddRun(bytes.size(), zeroFill);
  return std::nullopt;
}

// Bytes of the same kind extend the last run: a piece read without a fault
// has one run.
void PieceWriter::AddRun(std::uint64_t length, bool zeroFill) {
  if (!record_.runs.empty() && record_.runs.back().zeroFill == zeroFill) {
    record_.runs.back().length += length;
  } else {
    // A piece from source offset 4096 with 512 bytes read, then 512 zero-filled, gets a second run
    // at file offset 512, source offset 4608.
    record_.runs.push_back(
        ByteRun{record_.size, record_.imgOffset + record_.size, length, zeroFill});
  }
  record_.size += length;
}

CardResult PieceWriter::Finish(PieceRecord* record) {
  const FileHandle closing = file_;
  // Cleared before the close, so that a later Abandon cannot close the handle a second time.
  file_ = kNoFile;
  if (IoCode code = host_.Close(closing)) {
    host_.RemoveIn(folder_.handle, unfinishedName_.c_str());
    // The piece ends in the workers even when the close fails, or the next piece's bytes would
    // join this one's.
    FinishInWorkers();
    return CardFailure{"cannot write " + Quoted(Shown()), code, ""};
  }
  FinishInWorkers();
  finishedUnplaced_ = true;
  if (imageEnds_ == nullptr && walks_) record_.imageLength = imageEnd_.Length();
  *record = std::move(record_);
  record_ = PieceRecord{};
  return std::nullopt;
}

void PieceWriter::Abandon() {
  // Finish has already ended this piece in the workers, so only the file goes. Placed or Abandon
  // must come before the next Begin: with the flag still set, this branch would return and leave
  // the new handle open.
  if (finishedUnplaced_) {
    finishedUnplaced_ = false;
    host_.RemoveIn(folder_.handle, unfinishedName_.c_str());
    return;
  }
  if (file_ == kNoFile) return;
  host_.Close(file_);
  file_ = kNoFile;
  host_.RemoveIn(folder_.handle, unfinishedName_.c_str());
  FinishInWorkers();
}

// Runs once for each piece begun, finished or given up, since each pool moves on to its next
// worker here.
void PieceWriter::FinishInWorkers() {
  if (digests_ != nullptr) digests_->FinishPiece();
  if (imageEnds_ != nullptr) imageEnds_->FinishPiece();
  if (codedData_ != nullptr) codedData_->FinishPiece();
  if (check_) {
    verdict_ = check_->Tell();
    check_->Reset();
  }
}

// `length` must not exceed the bytes written, as the last run is set to reach it. If the cut
// fails, the file is still unplaced and Abandon removes it.
CardResult PieceWriter::FinishCutTo(std::uint64_t length, PieceRecord* record) {
  if (CardResult failed = Finish(record)) return failed;
  Sha256Digest digest{};
  if (CardResult failed = CutFile(length, digests_ != nullptr ? &digest : nullptr)) return failed;
  std::vector<ByteRun>& runs = record->runs;
  while (!runs.empty() && runs.back().fileOffset >= length) runs.pop_back();
  // Runs of 1000 and 500 bytes cut to 1200 become 1000 and 200; cut to 1000, the second is dropped
  // above.
  if (!runs.empty()) runs.back().length = length - runs.back().fileOffset;
  record->size = length;
  if (digests_ != nullptr) record->sha256 = digest;
  return std::nullopt;
}

// The closed piece file is opened again, relative to DIR and never through
// a link, cut, and, for a digest, read back on that one handle: a rare path
// (an unsound index), so the file is read back rather than the digest
// worker taught to forget bytes.
CardResult PieceWriter::CutFile(std::uint64_t length, Sha256Digest* digest) {
  FileHandle file = kNoFile;
  if (IoCode code = host_.OpenOwnFileIn(folder_.handle, unfinishedName_.c_str(), &file)) {
    return CardFailure{"cannot write " + Quoted(Shown()), code, ""};
  }
  IoCode code = host_.CutTo(file, length);
  if (code == io_code::kOk && digest != nullptr) code = host_.Seek(file, 0);
  if (code != io_code::kOk) {
    host_.Close(file);
    return CardFailure{"cannot write " + Quoted(Shown()), code, ""};
  }
  if (digest != nullptr) {
    Sha256 sha;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
      std::size_t delivered = 0;
      if (IoCode failed = host_.Read(file, buffer, &delivered)) {
        host_.Close(file);
        return CardFailure{"cannot read " + Quoted(Shown()), failed, ""};
      }
      if (delivered == 0) break;
      sha.Update(std::span(buffer).first(delivered));
    }
    *digest = sha.Finish();
  }
  if (IoCode failed = host_.Close(file)) {
    return CardFailure{"cannot write " + Quoted(Shown()), failed, ""};
  }
  return std::nullopt;
}
