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
bool LaterPartExists(SourceFiles& host, const std::string& name, const SplitPartNames& names,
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

std::unique_ptr<SplitMediaSource> SplitMediaSource::Open(SourceFiles& host, const std::string& name,
                                                         FileHandle first, FileSize firstSize,
                                                         std::optional<MediaOpenFailure>* failure) {
  const std::optional<SplitPartNames> names = SplitPartNames::Of(name);
  if (!names || !firstSize.known) return nullptr;
  std::unique_ptr<SplitMediaSource> source(new SplitMediaSource(host));
  source->first_ = std::make_unique<RawMediaSource>(host, first, firstSize);
  source->AddPart(name, firstSize.bytes);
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
    FileSize size;
    const IoCode sizeCode = host.QuerySize(file, &size);
    host.Close(file);
    if (sizeCode != io_code::kOk || !size.known) {
      *failure = MediaOpenFailure{"cannot tell the size of " + Quoted(*part), sizeCode, ""};
      return nullptr;
    }
    source->AddPart(*part, size.bytes);
  }
  const std::uint64_t found = source->description_.parts.size();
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
  for (const OpenPart& part : open_) host_.Close(part.file);
}

void SplitMediaSource::AddPart(const std::string& name, std::uint64_t bytes) {
  description_.parts.push_back(name);
  starts_.push_back(starts_.back() + bytes);
}

void SplitMediaSource::CloseLeastRecentlyRead() {
  const auto oldest = std::min_element(
      open_.begin(), open_.end(),
      [](const OpenPart& a, const OpenPart& b) { return a.lastRead < b.lastRead; });
  host_.Close(oldest->file);
  open_.erase(oldest);
}

RawMediaSource* SplitMediaSource::Reader(std::size_t part, IoCode* code) {
  if (part == 0) return first_.get();
  ++reads_;
  for (OpenPart& open : open_) {
    if (open.part == part) {
      open.lastRead = reads_;
      return open.reader.get();
    }
  }
  if (open_.size() == kOpenParts) CloseLeastRecentlyRead();
  const std::string& name = description_.parts[part];
  FileHandle file = kNoFile;
  if ((*code = host_.OpenForReading(name.c_str(), &file)) != io_code::kOk) return nullptr;
  // The image's offsets hold only while each part keeps the size it had.
  FileSize size;
  *code = host_.QuerySize(file, &size);
  if (*code == io_code::kOk && (!size.known || size.bytes != PartSize(part))) {
    *code = io_code::kGeneralFailure;
  }
  if (*code != io_code::kOk) {
    host_.Close(file);
    return nullptr;
  }
  open_.push_back(
      OpenPart{part, file, std::make_unique<RawMediaSource>(host_, file, size), reads_});
  return open_.back().reader.get();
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
    IoCode code = io_code::kOk;
    RawMediaSource* reader = Reader(part, &code);
    if (reader != nullptr) code = reader->Read(offset - starts_[part], wanted, &got);
    if (code != io_code::kOk) return *delivered > 0 ? io_code::kOk : code;
    *delivered += got;
    offset += got;
    // A part that ends before the size it had when it was opened.
    if (got < wanted.size()) break;
  }
  return io_code::kOk;
}
