// The name a photo takes from its Exif data, on any bytes: as the head of a
// carved photo, as the TIFF data of an Exif segment, and split into the
// texts of the two tags. A name must be a date that is a day and a time,
// "YYYY-MM-DD_HH-MM-SS", then at most "_" and a model of kMostModelBytes or
// fewer that neither starts nor ends with '.', '-' or '_', every byte one of
// A-Z a-z 0-9 . _ -.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg/exif_date_text.h"
#include "jpeg/exif_photo_name.h"
#include "jpeg/exif_thumbnail.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsEdge(char c) { return c == '.' || c == '-' || c == '_'; }

bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || IsEdge(c);
}

void CheckName(const std::optional<std::string>& name) {
  if (!name) return;
  const std::string_view text = *name;
  constexpr std::size_t kDate = 19;
  if (text.size() < kDate || text.size() > kDate + 1 + kMostModelBytes) std::abort();
  for (const char c : text) {
    if (!IsKept(c)) std::abort();
  }
  for (std::size_t at = 0; at < kDate; ++at) {
    const char expected = at == 4 || at == 7 || at == 13 || at == 16 ? '-' : at == 10 ? '_' : '0';
    if (expected == '0' ? !IsDigit(text[at]) : text[at] != expected) std::abort();
  }
  // The date part read back as Exif text must be a date again.
  std::string exif(text.substr(0, kDate));
  exif[4] = exif[7] = exif[13] = exif[16] = ':';
  exif[10] = ' ';
  if (ExifDateText(exif).empty()) std::abort();
  if (text.size() == kDate) return;
  const std::string_view model = text.substr(kDate + 1);
  if (text[kDate] != '_' || model.empty() || IsEdge(model.front()) || IsEdge(model.back())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kExifHeadBytes) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  CheckName(ExifPhotoName(bytes));
  std::vector<std::uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), bytes.begin(), bytes.end());
  CheckName(ExifPhotoName(segment));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size < 19 ? size : 19;
  CheckName(PhotoNameFromExifText(text.substr(0, split), text.substr(split)));
  return 0;
}
