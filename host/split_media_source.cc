#include "host/split_media_source.h"

#include <algorithm>

#include "host/split_part_names.h"

namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// The folder that holds `name`, as ListFolder takes it, and what goes in
// front of an entry's name to make it a name like `name`.
std::string FolderOf(const std::string& name, std::string* entryPrefix) {
  const std::size_t separator = name.find_last_of("/\\");
  if (separator == std::string::npos) {
    entryPrefix->clear();
    return ".";
  }
  *entryPrefix = name.substr(0, separator + 1);
  return separator == 0 ? name.substr(0, 1) : name.substr(0, separator);
}

// The first part past `count` found parts that the folder holds, if any:
// the part at `count` is then missing from the middle.
bool LaterPartExists(HostFiles& host, const std::string& name, const SplitPartNames& names,
                     std::uint64_t count) {
  std::string entryPrefix;
  std::vector<std::string> entries;
  if (host.ListFolder(FolderOf(name, &entryPrefix).c_str(), &entries) != io_code::kOk) {
    return false;
  }
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    const std::optional<std::uint64_t> index = names.IndexOf(entryPrefix + entry);
    return index && *index > count;
  });
}

}  // namespace

std::unique_ptr<SplitMediaSource> SplitMediaSource::Open(HostFiles& host, const std::string& name,
                                                         FileHandle first, FileSize firstSize,
                                                         std::optional<MediaOpenFailure>* failure) {
  const std::optional<SplitPartNames> names = SplitPartNames::Of(name);
  if (!names || !firstSize.known) return nullptr;
  std::unique_ptr<SplitMediaSource> source(new SplitMediaSource(host));
  source->AddPart(name, first, firstSize.bytes);
  for (std::uint64_t index = 1;; ++index) {
    const std::optional<std::string> part = names->Part(index);
    PathKind kind = PathKind::Missing;
    if (!part || host.QueryPath(part->c_str(), &kind) != io_code::kOk || kind != PathKind::File) {
      break;
    }
    FileHandle file = kNoFile;
    if (IoCode code = host.OpenForReading(part->c_str(), &file)) {
      *failure = MediaOpenFailure{"cannot open " + Quoted(*part) + ", a part of " + Quoted(name),
                                  code, ""};
      return nullptr;
    }
    source->opened_.push_back(file);
    FileSize size;
    if (IoCode code = host.QuerySize(file, &size); code != io_code::kOk || !size.known) {
      *failure = MediaOpenFailure{"cannot tell the size of " + Quoted(*part), code, ""};
      return nullptr;
    }
    source->AddPart(*part, file, size.bytes);
  }
  const std::uint64_t found = source->parts_.size();
  if (LaterPartExists(host, name, *names, found)) {
    *failure = MediaOpenFailure{Quoted(*names->Part(found)) + ", a part of the split image " +
                                    Quoted(name) + ", is missing",
                                io_code::kFileNotFound,
                                "put every part of the image beside the first one"};
    return nullptr;
  }
  if (found < 2) return nullptr;
  source->description_.format = "split";
  return source;
}

SplitMediaSource::~SplitMediaSource() {
  for (FileHandle file : opened_) host_.Close(file);
}

void SplitMediaSource::AddPart(const std::string& name, FileHandle file, std::uint64_t bytes) {
  parts_.emplace_back(host_, file, FileSize{true, bytes});
  description_.parts.push_back(name);
  starts_.push_back(starts_.back() + bytes);
}

std::size_t SplitMediaSource::PartAt(std::uint64_t offset) const {
  // The last part whose start is at or before the offset.
  const auto after = std::upper_bound(starts_.begin(), starts_.end() - 1, offset);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

IoCode SplitMediaSource::Seek(std::uint64_t) { return io_code::kOk; }

// A read that runs past the end of a part goes on in the next one, so that
// a block of the image is one read, wherever the parts meet.
IoCode SplitMediaSource::Read(std::uint64_t offset, std::span<std::uint8_t> into,
                              std::size_t* delivered) {
  *delivered = 0;
  while (*delivered < into.size() && offset < starts_.back()) {
    const std::size_t part = PartAt(offset);
    const std::uint64_t partLeft = starts_[part + 1] - offset;
    const std::span<std::uint8_t> wanted = into.subspan(
        *delivered,
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size() - *delivered, partLeft)));
    std::size_t got = 0;
    if (IoCode code = parts_[part].Read(offset - starts_[part], wanted, &got)) {
      return *delivered > 0 ? io_code::kOk : code;
    }
    *delivered += got;
    offset += got;
    // A part that ends before the size it had when it was opened.
    if (got < wanted.size()) break;
  }
  return io_code::kOk;
}
