#include "host/ewf_segments.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/ewf_media_source.h"

namespace {

// A segment's file header: EWF's signature, a 1, the segment's number
// (16 bits, little-endian) and two zeros.
constexpr std::size_t kFileHeaderBytes = 13;

// A section header: its type (16 bytes, NUL padded), the offset in the
// file of the next section's header, the section's size, 40 bytes of
// padding and the Adler-32 of the 72 bytes before it.
constexpr std::size_t kSectionHeaderBytes = 76;
constexpr std::size_t kTypeBytes = 16;
constexpr std::size_t kNextAt = 16;
constexpr std::size_t kChecksumAt = 72;

// The types EWF writers give their sections; a header whose checksum
// holds but whose type is none of these was not written by one.
constexpr std::string_view kSectionTypes[] = {
    "header", "header2", "xheader", "volume", "disk",   "data", "sectors", "table", "table2",
    "ltree",  "ltypes",  "session", "error2", "digest", "hash", "xhash",   "next",  "done"};

std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t low = 1;
  std::uint32_t high = 0;
  for (const std::uint8_t byte : bytes) {
    low = (low + byte) % kModulus;
    high = (high + low) % kModulus;
  }
  return high << 16 | low;
}

// The type of a well-formed header, or empty when its bytes after the
// name are not all NUL or the name is not a section type.
std::string_view TypeOf(std::span<const std::uint8_t, kSectionHeaderBytes> header) {
  const auto typeEnd = header.begin() + kTypeBytes;
  const auto nameEnd = std::find(header.begin(), typeEnd, std::uint8_t{0});
  if (std::any_of(nameEnd, typeEnd, [](std::uint8_t byte) { return byte != 0; })) return {};
  const std::string_view name(reinterpret_cast<const char*>(header.data()),
                              static_cast<std::size_t>(nameEnd - header.begin()));
  for (const std::string_view type : kSectionTypes) {
    if (name == type) return type;
  }
  return {};
}

// Reads exactly into.size() bytes at `offset`.
bool ReadAt(FileReading& host, FileHandle file, std::uint64_t offset,
            std::span<std::uint8_t> into) {
  std::size_t delivered = 0;
  return host.Seek(file, offset) == io_code::kOk &&
         host.Read(file, into, &delivered) == io_code::kOk && delivered == into.size();
}

class SegmentWalker {
 public:
  SegmentWalker(FileReading& host, FileHandle file, std::uint64_t size)
      : host_(host), file_(file), size_(size) {}

  EwfSegmentWalk Walk() {
    std::array<std::uint8_t, kFileHeaderBytes> fileHeader{};
    if (size_ < kFileHeaderBytes + kSectionHeaderBytes || !ReadAt(host_, file_, 0, fileHeader)) {
      return walk_;
    }
    if (!HasEwfSignature(fileHeader) || fileHeader[8] != 1 || fileHeader[11] != 0 ||
        fileHeader[12] != 0) {
      return Damaged(0);
    }
    walk_.number = static_cast<std::uint32_t>(LittleEndian(std::span(fileHeader).subspan(9, 2)));
    // Each section's next header lies further on, so the walk ends.
    std::uint64_t at = kFileHeaderBytes;
    while (true) {
      std::array<std::uint8_t, kSectionHeaderBytes> header{};
      if (at > size_ || size_ - at < kSectionHeaderBytes || !ReadAt(host_, file_, at, header)) {
        return CutShort();
      }
      const std::span<const std::uint8_t, kSectionHeaderBytes> bytes(header);
      const std::string_view type = TypeOf(bytes);
      const std::uint64_t next = LittleEndian(bytes.subspan(kNextAt, 8));
      if (type.empty() ||
          Adler32(bytes.first(kChecksumAt)) != LittleEndian(bytes.subspan(kChecksumAt, 4))) {
        return Damaged(at);
      }
      if (type == "next" || type == "done") {
        // The closing section points at itself.
        if (next != at) return Damaged(at);
        walk_.end = type == "next" ? EwfSegmentEnd::kNext : EwfSegmentEnd::kDone;
        return walk_;
      }
      if (next < at || next - at < kSectionHeaderBytes) return Damaged(at);
      if (type == "table" && !CountChunks(at)) return CutShort();
      at = next;
    }
  }

 private:
  // A table's entries follow its header, their number first.
  bool CountChunks(std::uint64_t at) {
    std::array<std::uint8_t, 4> entries{};
    if (size_ - at - kSectionHeaderBytes < entries.size() ||
        !ReadAt(host_, file_, at + kSectionHeaderBytes, entries)) {
      return false;
    }
    walk_.chunks += LittleEndian(entries);
    return true;
  }

  EwfSegmentWalk Damaged(std::uint64_t at) {
    walk_.end = EwfSegmentEnd::kDamaged;
    walk_.damagedAt = at;
    return walk_;
  }

  EwfSegmentWalk CutShort() {
    walk_.end = EwfSegmentEnd::kCutShort;
    return walk_;
  }

  FileReading& host_;
  FileHandle file_;
  std::uint64_t size_;
  EwfSegmentWalk walk_;
};

}  // namespace

EwfSegmentWalk WalkEwfSegment(FileReading& host, const std::string& segment) {
  FileHandle file = kNoFile;
  if (host.OpenForReading(segment.c_str(), &file) != io_code::kOk) return EwfSegmentWalk{};
  FileSize size;
  EwfSegmentWalk walk;
  if (host.QuerySize(file, &size) == io_code::kOk && size.known) {
    walk = SegmentWalker(host, file, size.bytes).Walk();
  }
  host.Close(file);
  return walk;
}
std::optional<std::string> NextEwfSegmentName(const std::string& segment) {
  if (segment.size() < 4 || segment[segment.size() - 4] != '.') return std::nullopt;
  std::string next = segment;
  char* suffix = next.data() + next.size() - 3;
  const bool lower = suffix[0] >= 'a' && suffix[0] <= 'z';
  const char firstLetter = lower ? 'a' : 'A';
  const char lastLetter = lower ? 'z' : 'Z';
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (isDigit(suffix[1]) && isDigit(suffix[2])) {
    if (suffix[1] == '9' && suffix[2] == '9') {
      suffix[1] = suffix[2] = firstLetter;
    } else if (suffix[2] == '9') {
      ++suffix[1];
      suffix[2] = '0';
    } else {
      ++suffix[2];
    }
    return next;
  }
  for (int at = 2; at >= 0; --at) {
    if (suffix[at] < lastLetter) {
      ++suffix[at];
      return next;
    }
    suffix[at] = firstLetter;
  }
  return std::nullopt;
}
