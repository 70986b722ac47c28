#include "common/text_file.h"

#include <span>

TextFile::~TextFile() {
  if (file_ != kNoFile) host_.Close(file_);
}

CardResult TextFile::Create() {
  if (IoCode code = host_.CreateNew(path_.c_str(), &file_)) {
    file_ = kNoFile;
    return CardFailure{"cannot create " + Quoted(path_), code, ""};
  }
  return std::nullopt;
}

CardResult TextFile::Replace() {
  if (IoCode code = host_.CreateTruncated(path_.c_str(), kNoFile, &file_)) {
    file_ = kNoFile;
    return CardFailure{"cannot create " + Quoted(path_), code, ""};
  }
  return std::nullopt;
}

CardResult TextFile::OpenCutTo(std::uint64_t length) {
  if (IoCode code = host_.OpenCutTo(path_.c_str(), length, &file_)) {
    file_ = kNoFile;
    return CardFailure{"cannot open " + Quoted(path_), code, ""};
  }
  return std::nullopt;
}

CardResult TextFile::Append(std::string_view text) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t stored = 0;
  IoCode code = host_.Write(file_, bytes, &stored);
  if (code == io_code::kOk && stored < bytes.size()) code = io_code::kShortWrite;
  if (code != io_code::kOk) return WriteFailure(path_, code);
  return std::nullopt;
}

CardResult TextFile::Close() {
  const FileHandle closing = file_;
  file_ = kNoFile;
  if (IoCode code = host_.Close(closing)) return WriteFailure(path_, code);
  return std::nullopt;
}

CardResult ReplaceTextFile(HostFiles& host, const std::string& path, std::string_view text) {
  TextFile file(host, path);
  if (CardResult failed = file.Replace()) return failed;
  if (CardResult failed = file.Append(text)) return failed;
  return file.Close();
}
