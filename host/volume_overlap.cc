/*
 * Decides whether a device source contains the volume that holds a folder, by drive number for a
 * physical drive and by case-folded volume name otherwise.
 */
#include "host/volume_overlap.h"

#include <algorithm>
#include <charconv>

namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& character : folded) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  // "\\?\Volume{...}" and "\\?\Volume{...}\" name the same volume.
  if (!folded.empty() && folded.back() == '\\') folded.pop_back();
  return folded;
}

}  // namespace

bool SourceHoldsVolume(std::string_view sourceName, std::string_view sourceVolumeName,
                       const FolderVolume& folder) {
  const std::string source = Folded(sourceName);
  constexpr std::string_view kDrive = "\\\\.\\physicaldrive";
  if (source.starts_with(kDrive)) {
    std::uint32_t number = 0;
    const char* digits = source.data() + kDrive.size();
    const char* end = source.data() + source.size();
    const auto [stop, error] = std::from_chars(digits, end, number);
    // The number must fill the rest of the name: "physicaldrive2" gives 2, but "physicaldrive2x"
    // matches no drive.
    if (error != std::errc{} || stop != end || digits == end) return false;
    return std::find(folder.diskNumbers.begin(), folder.diskNumbers.end(), number) !=
           folder.diskNumbers.end();
  }
  const std::string volume = Folded(folder.volumeName);
  if (volume.empty()) return false;
  if (!sourceVolumeName.empty() && Folded(sourceVolumeName) == volume) return true;
  // \\?\Volume{...} named directly, or its \\.\ form.
  if (source.starts_with("\\\\?\\volume{") || source.starts_with("\\\\.\\volume{")) {
    // Dropping four characters removes the prefix, the only place where the two forms differ. The
    // min keeps substr from throwing when the folder's volume name is shorter than that.
    return source.substr(4) == volume.substr(std::min<std::size_t>(4, volume.size()));
  }
  return false;
}
