/*
 * Splits an image's bytes between two readers. Until the structure walk reaches coded data, each
 * chunk goes to the walk and is copied into the kept header; then the layout is read from that
 * copy and a decoder is made. The decoder gets all later bytes, and Tell turns its status into the
 * verdict.
 */
#include "jpeg/jpeg_coded_data_check.h"

JpegCodedDataCheck::JpegCodedDataCheck() = default;
JpegCodedDataCheck::~JpegCodedDataCheck() = default;

void JpegCodedDataCheck::Reset() {
  walk_ = JpegImageEnd{};
  header_.clear();
  headerTooLong_ = false;
  decoder_.reset();
  fed_ = 0;
}

void JpegCodedDataCheck::Feed(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  if (!walk_.ReachedCodedData() && !walk_.Settled()) FeedHeader(bytes, &at);
  // The chunk that completes the header may hold coded data too: its tail from `at` goes to the
  // decoder just made. In later chunks `at` is 0.
  if (decoder_) decoder_->Feed(bytes.subspan(at));
  fed_ += bytes.size();
}

void JpegCodedDataCheck::FeedHeader(std::span<const std::uint8_t> bytes, std::size_t* taken) {
  const std::uint64_t before = walk_.Taken();
  walk_.FeedHeader(bytes);
  *taken = static_cast<std::size_t>(walk_.Taken() - before);
  if (!headerTooLong_ && header_.size() + *taken > kHeaderBytes) {
    // Stays set until Reset, so no later chunk is kept as if it began the header.
    headerTooLong_ = true;
    header_.clear();
  }
  if (!headerTooLong_) header_.insert(header_.end(), bytes.begin(), bytes.begin() + *taken);
  if (walk_.ReachedCodedData() && walk_.SoleScan() && !headerTooLong_) StartDecoder();
}

void JpegCodedDataCheck::StartDecoder() {
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(header_);
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return;
  if (!layout_) layout_ = std::make_unique<JpegCodedLayout>();
  *layout_ = *layout;
  decoder_.emplace(*layout_, walk_.CodedDataOffset());
}

JpegCodedDataCheck::Verdict JpegCodedDataCheck::Tell() const {
  Verdict verdict;
  if (!decoder_) return verdict;
  verdict.decoded = true;
  switch (decoder_->status()) {
    case JpegScanDecoder::Status::kEnded:
      verdict.ended = true;
      break;
    case JpegScanDecoder::Status::kBroken:
      verdict.breakOffset = decoder_->breakOffset();
      break;
    case JpegScanDecoder::Status::kDecoding:
      verdict.breakOffset = fed_;
      break;
  }
  return verdict;
}
