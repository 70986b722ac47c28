#include "card/piece_writer.h"

PieceWriter::PieceWriter(HostFiles& host, std::string unfinishedPath, DigestWorker* digests,
                         ImageEndWorker* imageEnds, bool trim)
    : host_(host),
      unfinishedPath_(std::move(unfinishedPath)),
      digests_(digests),
      imageEnds_(imageEnds),
      trim_(trim) {}

PieceWriter::~PieceWriter() { Abandon(); }

CardResult PieceWriter::Begin(std::uint64_t start) {
  record_ = PieceRecord{};
  record_.imgOffset = start;
  imageEnd_ = JpegImageEnd{};
  spanLength_ = 0;
  if (IoCode code = host_.CreateNew(unfinishedPath_.c_str(), &file_)) {
    file_ = kNoFile;
    return CardFailure{"cannot create " + Quoted(unfinishedPath_), code, ""};
  }
  return std::nullopt;
}

CardResult PieceWriter::Append(std::span<const std::uint8_t> bytes, bool zeroFill) {
  const std::uint64_t spanStart = spanLength_;
  spanLength_ += bytes.size();
  if (imageEnds_ != nullptr) {
    imageEnds_->Update(bytes);
  } else {
    imageEnd_.Feed(bytes);
    if (trim_ && imageEnd_.Length()) {
      const std::uint64_t end = *imageEnd_.Length();
      bytes = bytes.first(static_cast<std::size_t>(end > spanStart ? end - spanStart : 0));
    }
  }
  if (bytes.empty()) return std::nullopt;
  // The digest worker starts on the bytes while they are being written.
  if (digests_ != nullptr) digests_->Update(bytes);
  std::size_t stored = 0;
  IoCode code = host_.Write(file_, bytes, &stored);
  if (code == io_code::kOk && stored < bytes.size()) code = io_code::kShortWrite;
  if (code != io_code::kOk) return WriteFailure(unfinishedPath_, code);
  AddRun(bytes.size(), zeroFill);
  return std::nullopt;
}

// Bytes of the same kind extend the last run: a piece read without a fault
// has one run.
void PieceWriter::AddRun(std::uint64_t length, bool zeroFill) {
  if (!record_.runs.empty() && record_.runs.back().zeroFill == zeroFill) {
    record_.runs.back().length += length;
  } else {
    record_.runs.push_back(
        ByteRun{record_.size, record_.imgOffset + record_.size, length, zeroFill});
  }
  record_.size += length;
}

CardResult PieceWriter::Finish(PieceRecord* record) {
  const FileHandle closing = file_;
  file_ = kNoFile;
  if (IoCode code = host_.Close(closing)) {
    host_.Remove(unfinishedPath_.c_str());
    FinishInWorkers();
    return CardFailure{"cannot write " + Quoted(unfinishedPath_), code, ""};
  }
  FinishInWorkers();
  finishedUnplaced_ = true;
  if (imageEnds_ == nullptr) record_.imageLength = imageEnd_.Length();
  *record = std::move(record_);
  record_ = PieceRecord{};
  return std::nullopt;
}

void PieceWriter::Abandon() {
  if (finishedUnplaced_) {
    finishedUnplaced_ = false;
    host_.Remove(unfinishedPath_.c_str());
    return;
  }
  if (file_ == kNoFile) return;
  host_.Close(file_);
  file_ = kNoFile;
  host_.Remove(unfinishedPath_.c_str());
  FinishInWorkers();
}

void PieceWriter::FinishInWorkers() {
  if (digests_ != nullptr) digests_->FinishPiece();
  if (imageEnds_ != nullptr) imageEnds_->FinishPiece();
}
