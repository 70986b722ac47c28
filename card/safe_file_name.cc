#include "card/safe_file_name.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kStandIn = '_';
// An extension longer than this is no extension worth keeping whole when
// a name must be cut.
constexpr std::size_t kLongestKeptExtension = 16;

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (no overlong form, no surrogate, nothing past U+10FFFF), with its code
// point; 0 where it is not one.
std::size_t Utf8Sequence(std::string_view bytes, char32_t* codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(bytes[at]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool IsForbidden(char32_t codePoint) {
  if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F)) {
    return true;
  }
  constexpr std::string_view kSeparatorsAndWildcards = "/\\:*?\"<>|";
  return codePoint < 0x80 &&
         kSeparatorsAndWildcards.find(static_cast<char>(codePoint)) != std::string_view::npos;
}

// Every character well-formed and allowed; anything else one stand-in.
std::string AllowedCharacters(std::string_view name) {
  std::string allowed;
  allowed.reserve(name.size());
  while (!name.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(name, &codePoint);
    if (length == 0 || IsForbidden(codePoint)) {
      allowed += kStandIn;
      name.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    allowed += name.substr(0, length);
    name.remove_prefix(length);
  }
  return allowed;
}

bool SameAsciiLetters(std::string_view a, std::string_view b) {
  return AsciiFolded(a) == AsciiFolded(b);
}

// Windows keeps these names for devices, whatever extension follows and
// with spaces before it: "con.jpg" and "NUL .txt" open no file.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                        "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (SameAsciiLetters(stem, device)) return true;
  }
  // COM and LPT with a digit, or with a superscript one, two or three.
  if (stem.size() < 4 ||
      !(SameAsciiLetters(stem.substr(0, 3), "COM") || SameAsciiLetters(stem.substr(0, 3), "LPT"))) {
    return false;
  }
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

// The start of the last character that ends at or before `limit`.
std::size_t CharacterBoundary(std::string_view text, std::size_t limit) {
  while (limit > 0 && limit < text.size() &&
         (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) {
    --limit;
  }
  return limit;
}

std::string CutToLength(const std::string& name) {
  if (name.size() <= kLongestSafeName) return name;
  const std::size_t dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension) {
    extension = std::string_view(name).substr(dot);
  }
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  const std::size_t kept = CharacterBoundary(stem, kLongestSafeName - extension.size());
  return std::string(stem.substr(0, kept)) + std::string(extension);
}

}  // namespace

std::string AsciiFolded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return folded;
}

std::string SafeFileName(std::string_view name) {
  std::string safe = CutToLength(AllowedCharacters(name));
  if (safe.empty()) return safe;
  if (safe.front() == '.') safe.front() = kStandIn;
  for (auto last = safe.rbegin(); last != safe.rend() && (*last == '.' || *last == ' '); ++last) {
    *last = kStandIn;
  }
  if (IsDeviceName(safe)) safe.insert(safe.begin(), kStandIn);
  return safe;
}
