/*
 * Puts a photo's name together from two tag texts, with no Exif reading of its own. The date alone
 * decides whether there is a name. The model is filtered byte by byte, trimmed, cut and trimmed
 * again, then joined on only if something of it is left.
 */
#include "jpeg/exif_photo_name.h"

#include "jpeg/exif_date_text.h"

namespace {

bool IsKeptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

bool IsEdge(char c) { return c == '.' || c == '-' || c == '_'; }

std::string_view WithoutEdges(std::string_view text) {
  while (!text.empty() && IsEdge(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsEdge(text.back())) text.remove_suffix(1);
  return text;
}

// The model as a name's part: see PhotoNameFromExifText.
std::string ModelInName(std::string_view model) {
  model = model.substr(0, model.find('\0'));
  std::string kept;
  for (const char c : model) {
    if (c == ' ' || c == '_') {
      if (kept.empty() || kept.back() != '_') kept.push_back('_');
    } else if (IsKeptInName(c)) {
      kept.push_back(c);
    }
  }
  std::string_view part = WithoutEdges(kept);
  // The first trim keeps leading separators from using up the 40 bytes. The second is needed
  // because the cut can fall right after a "_", "-" or ".".
  part = WithoutEdges(part.substr(0, kMostModelBytes));
  return std::string(part);
}

}  // namespace

std::optional<std::string> PhotoNameFromExifText(std::string_view taken, std::string_view model) {
  // "2020-08-27 23:16:12" from ExifDateText: its space and colons are no
  // bytes of a name.
  std::string name = ExifDateText(taken);
  if (name.empty()) return std::nullopt;
  name[10] = '_';
  name[13] = '-';
  name[16] = '-';
  const std::string camera = ModelInName(model);
  if (!camera.empty()) name += "_" + camera;
  return name;
}
