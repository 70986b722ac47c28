/*
 * Writes text files through a folder handle and turns each host code into a CardResult naming the
 * file, empty on success. Create or OpenExisting must succeed before CutTo, Append or Close, which
 * pass file_ on unchecked. ReplaceTextFile chains these steps on a pending name, and a failure
 * before its rename leaves the old file untouched.
 */
#include "common/text_file.h"

#include <span>

TextFile::~TextFile() {
  // Reached with an open handle after an early return; the close code is dropped here, so only
  // Close() reports it.
  if (file_ != kNoFile) host_.Close(file_);
}

CardResult TextFile::Create() {
  if (IoCode code = host_.CreateNewIn(folder_.handle, name_.c_str(), &file_)) {
    // Keeps the destructor from closing a handle that was never opened.
    file_ = kNoFile;
    return CardFailure{"cannot create " + Quoted(Path()), code, ""};
  }
  return std::nullopt;
}

CardResult TextFile::OpenExisting() {
  if (IoCode code = host_.OpenOwnFileIn(folder_.handle, name_.c_str(), &file_)) {
    file_ = kNoFile;
    return CardFailure{"cannot open " + Quoted(Path()), code,
                       code == io_code::kAccessDenied
                           ? "it must be a file of your own, not a link or a device"
                           : ""};
  }
  return std::nullopt;
}

CardResult TextFile::CutTo(std::uint64_t length) {
  if (IoCode code = host_.CutTo(file_, length)) {
    return CardFailure{"cannot cut " + Quoted(Path()), code, ""};
  }
  return std::nullopt;
}

CardResult TextFile::Append(std::string_view text) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t stored = 0;
  IoCode code = host_.Write(file_, bytes, &stored);
  // A write may return kOk yet store less: 60 of 100 bytes becomes kShortWrite.
  if (code == io_code::kOk && stored < bytes.size()) code = io_code::kShortWrite;
  if (code == io_code::kShortWrite) return WriteFailure(Path(), code, host_.LastShortWriteCause());
  if (code != io_code::kOk) return WriteFailure(Path(), code);
  return std::nullopt;
}

CardResult TextFile::Close() {
  const FileHandle closing = file_;
  // Forgotten before the close, so a failed close is not repeated by the destructor.
  file_ = kNoFile;
  if (IoCode code = host_.Close(closing)) return WriteFailure(Path(), code);
  return std::nullopt;
}

std::string PendingName(const std::string& name) { return name + ".new"; }

CardResult ReplaceTextFile(HeldFolders& host, const RunFolder& folder, const std::string& name,
                           std::string_view text) {
  const std::string pending = PendingName(name);
  // What an interrupted run left under the pending name goes; a link there
  // goes itself, and what it leads to stays.
  host.RemoveIn(folder.handle, pending.c_str());
  // RemoveIn's result is ignored: if the name is still taken, Create fails.
  TextFile file(host, folder, pending);
  if (CardResult failed = file.Create()) return failed;
  if (CardResult failed = file.Append(text)) return failed;
  // Closed before the rename, so an error reported only at close keeps the old file.
  if (CardResult failed = file.Close()) return failed;
  if (IoCode code = host.RenameIn(folder.handle, pending.c_str(), name.c_str(), true)) {
    return CardFailure{"cannot name " + Quoted(folder.Shown(name)), code, ""};
  }
  return std::nullopt;
}
