#include "common/markup_text.h"

#include <cstdint>

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one well-formed character (an overlong form, a surrogate, a
// value past U+10FFFF or a cut-off sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const auto continuation = [&](std::size_t i) {
    return at + i < text.size() && (byte(i) & 0xC0) == 0x80;
  };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) >= 0xA0) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void AppendByteEscape(std::string& out, std::uint8_t byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool IsDocumentControl(std::uint8_t byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// A byte that stands for itself in any markup: printable ASCII other than
// the five that entities stand for.
bool IsPlainByte(char c) {
  return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

// The characters that markup writes as entities, and those entities.
struct Entity {
  std::string_view entity;
  char character;
};
constexpr Entity kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''},
};

// The entity that stands for `c`, empty where `c` needs none.
std::string_view EntityOf(char c) {
  for (const Entity& entry : kEntities) {
    if (entry.character == c) return entry.entity;
  }
  return {};
}

}  // namespace

void AppendMarkupText(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Names and numbers are mostly plain: they go over in runs.
    std::size_t plainEnd = at;
    while (plainEnd < text.size() && IsPlainByte(text[plainEnd])) ++plainEnd;
    if (plainEnd > at) {
      out.append(text, at, plainEnd - at);
      at = plainEnd;
      continue;
    }
    const char c = text[at];
    if (const std::string_view entity = EntityOf(c); !entity.empty()) {
      out += entity;
      ++at;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0 || IsDocumentControl(byte)) {
      AppendByteEscape(out, byte);
      ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
}

std::string MarkupText(std::string_view text) {
  std::string out;
  AppendMarkupText(out, text);
  return out;
}

bool TextFromMarkup(std::string_view markup, std::string& text) {
  text.clear();
  for (std::size_t at = 0; at < markup.size();) {
    if (markup[at] != '&') {
      text += markup[at++];
      continue;
    }
    bool known = false;
    for (const Entity& entry : kEntities) {
      if (markup.substr(at, entry.entity.size()) == entry.entity) {
        text += entry.character;
        at += entry.entity.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}
