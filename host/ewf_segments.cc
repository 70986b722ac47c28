/*
 * Judges how a segment file ends from the type field of its last 76 bytes, and separately derives
 * the following segment's name from the text of a name alone, without asking the host whether such
 * a file exists.
 */
#include "host/ewf_segments.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// A section header: its type (16 bytes, NUL padded), the offset of the
// next section, its size, 40 bytes of padding and an Adler-32 checksum.
constexpr std::size_t kSectionHeaderBytes = 76;

}  // namespace

EwfSegmentEnd ReadEwfSegmentEnd(HostFiles& host, const std::string& segment) {
  FileHandle file = kNoFile;
  if (host.OpenForReading(segment.c_str(), &file) != io_code::kOk) return EwfSegmentEnd::kCutShort;
  std::array<std::uint8_t, 16> type{};
  FileSize size;
  std::size_t delivered = 0;
  // The checks stop at the first failure, so the size is known to be at least 76 before the
  // subtraction, which would otherwise wrap round to a huge offset.
  const bool read = host.QuerySize(file, &size) == io_code::kOk && size.known &&
                    size.bytes >= kSectionHeaderBytes &&
                    host.Seek(file, size.bytes - kSectionHeaderBytes) == io_code::kOk &&
                    host.Read(file, type, &delivered) == io_code::kOk && delivered == type.size();
  host.Close(file);
  if (!read) return EwfSegmentEnd::kCutShort;
  // The fifth byte compared is the NUL, so a longer type that merely begins with these letters
  // does not match.
  if (std::memcmp(type.data(), "next\0", 5) == 0) return EwfSegmentEnd::kNext;
  if (std::memcmp(type.data(), "done\0", 5) == 0) return EwfSegmentEnd::kDone;
  return EwfSegmentEnd::kCutShort;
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
    // E09 becomes E10, but E99 becomes EAA, or e99 eaa, as the first suffix character sets the
    // case.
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
  // Carries from right to left: EAZ becomes EBA and EZZ becomes FAA, while ZZZ carries out of the
  // suffix and has no successor.
  for (int at = 2; at >= 0; --at) {
    if (suffix[at] < lastLetter) {
      ++suffix[at];
      return next;
    }
    suffix[at] = firstLetter;
  }
  return std::nullopt;
}
