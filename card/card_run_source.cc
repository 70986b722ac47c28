#include "card/card_run_steps.h"

namespace {

std::string OpenSourceHint(IoCode code) {
  switch (code) {
    case io_code::kFileNotFound:
    case io_code::kPathNotFound:
      return "check the name of the image file or device";
    case io_code::kAccessDenied:
      return "run it as root, or as a member of the group \"disk\"; on Windows, as an "
             "administrator";
    default:
      return "";
  }
}

}  // namespace

CardResult CardRun::OpenSource() {
  if (IoCode code = host_.OpenForReading(options_.source.c_str(), &source_)) {
    source_ = kNoFile;
    // The host refuses a folder as it refuses a file without the right to
    // read it; a hint about rights would mislead.
    PathKind kind = PathKind::Missing;
    if (host_.QueryPath(options_.source.c_str(), &kind) == io_code::kOk &&
        (kind == PathKind::EmptyFolder || kind == PathKind::FolderWithEntries)) {
      return CardFailure{Quoted(options_.source) + " is a folder, not an image file or device",
                         io_code::kOk, "name a disk image file or a block device"};
    }
    return CardFailure{"cannot open " + Quoted(options_.source), code, OpenSourceHint(code)};
  }
  if (IoCode code = host_.QuerySize(source_, &size_)) {
    return CardFailure{"cannot tell the size of " + Quoted(options_.source), code, ""};
  }
  // /dev/zero or /dev/urandom would be read until stopped, into a report
  // of a source without a size.
  FileKind kind = FileKind::File;
  if (host_.QueryKind(source_, &kind) == io_code::kOk && kind == FileKind::CharacterDevice) {
    return CardFailure{Quoted(options_.source) + " is a character device, which may never end",
                       io_code::kOk,
                       "name a disk, a partition, an image file, a tape or a pipe; to carve a part "
                       "of a stream, pipe it in: head -c BYTES DEVICE | markcard /dev/stdin DIR"};
  }
  std::optional<MediaOpenFailure> failure;
  media_ = OpenMediaSource(host_, options_.source, source_, size_,
                           kind == FileKind::BlockDevice, &failure);
  if (!media_) return CardFailure{failure->action, failure->code, failure->hint};
  size_ = media_->Size();
  if (size_.known) sampleDigest_ = SampleDigest(*media_, size_.bytes);
  return std::nullopt;
}

// Before DIR is held, the folder that would be written to is DIR itself,
// or the folder that DIR will be made in.
CardResult CardRun::CheckOffSource(bool folderHeld) {
  std::string probed = output_.Dir();
  bool reaches = false;
  IoCode code = io_code::kOk;
  if (folderHeld) {
    code = host_.QueryWritesReach(output_.Folder().handle, ".", source_, &reaches);
  } else {
    PathKind kind = PathKind::Missing;
    if (IoCode looked = host_.QueryPath(probed.c_str(), &kind)) {
      return CardFailure{"cannot look at " + Quoted(probed), looked, ""};
    }
    if (kind == PathKind::Missing) probed = output_.ParentDir();
    code = host_.QueryWritesReach(kNoFile, probed.c_str(), source_, &reaches);
  }
  // A folder that cannot be looked at before DIR is held cannot be made or
  // held either, which tells why better.
  if (code != io_code::kOk && !folderHeld) return std::nullopt;
  if (code != io_code::kOk) return CardFailure{"cannot look at " + Quoted(probed), code, ""};
  if (!reaches) return std::nullopt;
  FileKind kind = FileKind::File;
  host_.QueryKind(source_, &kind);
  const bool device = kind == FileKind::BlockDevice;
  return CardFailure{Quoted(output_.Dir()) + (device ? " lies on " : " lies on a disk backed by ") +
                         Quoted(options_.source) +
                         (device ? ", the device being carved" : ", the image being carved"),
                     io_code::kOk,
                     "write the pieces to another disk: writing there would overwrite the free "
                     "space that holds the pictures"};
}
