#include "common/offset_list_writer.h"

#include "common/list_number.h"

void OffsetListWriter::Create(const char* name, FileHandle source) {
  held_ = 0;
  IoCode code = host_.CreateTruncated(name, source, &file_);
  io_.Record(code);
  open_ = code == io_code::kOk;
}

void OffsetListWriter::WriteValue(std::int32_t value) {
  Append(ListNumberText(value).Text());
  Append("\r\n");
}

void OffsetListWriter::Close() {
  if (!open_) {
    io_.Record(io_code::kFileNotOpen);
    return;
  }
  if (held_ > 0) WriteOut();
  io_.Record(host_.Close(file_));
  open_ = false;
}

void OffsetListWriter::Append(std::string_view bytes) {
  if (io_.Pending()) return;
  if (!open_) {
    io_.Record(io_code::kNotOpenForOutput);
    return;
  }
  // A failed write-out does not stop the rest of this call's bytes.
  for (char byte : bytes) {
    buffer_[held_++] = static_cast<std::uint8_t>(byte);
    if (held_ == buffer_.size()) WriteOut();
  }
}

// The buffer counts as empty after a write-out whatever its outcome: the
// bytes of a failed one are not kept for a second attempt.
void OffsetListWriter::WriteOut() {
  std::size_t stored = 0;
  IoCode code = host_.Write(file_, std::span(buffer_.data(), held_), &stored);
  if (code == io_code::kOk && stored < held_) code = io_code::kShortWrite;
  io_.Record(code);
  held_ = 0;
}
