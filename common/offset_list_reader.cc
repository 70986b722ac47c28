#include "common/offset_list_reader.h"

#include <span>

#include "common/list_number.h"

void OffsetListReader::Open(const char* name) {
  position_ = 0;
  end_ = 0;
  IoCode code = host_.OpenForReading(name, &file_);
  io_.Record(code);
  open_ = code == io_code::kOk;
}

std::int32_t OffsetListReader::ReadValue() {
  if (io_.Pending()) return 0;
  if (!open_) {
    io_.Record(io_code::kNotOpenForInput);
    return 0;
  }
  SkipBlanks();
  std::array<std::uint8_t, kTokenCapacity> token;
  std::size_t length = 0;
  while (length < token.size() && HaveByte() && IsTokenByte(PeekByte())) {
    token[length++] = TakeByte();
  }
  // An end-of-file mark or the end of the data: no value, and no failure.
  if (length == 0) return 0;
  std::optional<std::int32_t> value = ConvertListToken(std::span(token.data(), length));
  if (!value) {
    io_.Record(io_code::kInvalidNumber);
    return 0;
  }
  if (!io_.Pending()) SkipRestOfLine();
  return *value;
}

bool OffsetListReader::AtEnd() {
  if (io_.Pending()) return true;
  if (!open_) {
    io_.Record(io_code::kNotOpenForInput);
    return true;
  }
  return !HaveByte() || PeekByte() == kEndOfFileMark;
}

void OffsetListReader::Close() {
  if (!open_) {
    io_.Record(io_code::kFileNotOpen);
    return;
  }
  io_.Record(host_.Close(file_));
  open_ = false;
}

// A failed refill counts as the end of the data; within the same operation
// the file is not asked again.
bool OffsetListReader::HaveByte() {
  if (position_ < end_) return true;
  if (io_.Pending()) return false;
  Refill();
  return position_ < end_;
}

void OffsetListReader::Refill() {
  std::size_t delivered = 0;
  io_.Record(host_.Read(file_, buffer_, &delivered));
  position_ = 0;
  end_ = delivered;
}

void OffsetListReader::SkipBlanks() {
  while (HaveByte() && IsListBlank(PeekByte())) TakeByte();
}

// Takes bytes up to and including the line end: CR, CR LF (also when the LF
// comes only with the next refill) or LF. Stops before an end-of-file mark.
void OffsetListReader::SkipRestOfLine() {
  while (HaveByte()) {
    std::uint8_t byte = PeekByte();
    if (byte == kEndOfFileMark) return;
    TakeByte();
    if (byte == '\n') return;
    if (byte == '\r') {
      if (HaveByte() && PeekByte() == '\n') TakeByte();
      return;
    }
  }
}
