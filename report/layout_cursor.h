#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Reads one part of the report in the writer's fixed layout, from its
// start. The first thing that differs from what is expected leaves it
// failed, and every later step does nothing.
class LayoutCursor {
 public:
  explicit LayoutCursor(std::string_view text) : rest_(text) {}

  bool Ok() const { return ok_; }
  // Whether everything was as expected, to the last byte.
  bool Done() const { return ok_ && rest_.empty(); }
  void Fail() { ok_ = false; }

  void Literal(std::string_view expected) {
    if (!TakeIf(expected)) ok_ = false;
  }

  bool StartsWith(std::string_view literal) const { return ok_ && rest_.starts_with(literal); }

  bool TakeIf(std::string_view literal) {
    if (!ok_ || !rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Whether the next line opens the element `name` at `indent`: "<name"
  // and then ' ', '>' or '/'.
  bool ElementAhead(std::string_view indent, std::string_view name) const;

  // Takes ' name="' where it comes next.
  bool TakeAttributeIf(std::string_view name);

  // A decimal number as std::to_string writes it: no sign, no leading zero.
  std::uint64_t Number();

  // Everything up to `stop`, which stays.
  std::string_view Until(char stop);

  // Hexadecimal digits in lower case, two for each of `bytes`, up to '<'.
  void Hex(std::span<std::uint8_t> bytes);

  // "<tag" at `indent`, and "</tag>" with the line's end.
  void Open(std::string_view indent, std::string_view tag) {
    Literal(indent);
    Literal("<");
    Literal(tag);
  }
  void Close(std::string_view tag) {
    Literal("</");
    Literal(tag);
    Literal(">\n");
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// A name or value of letters and digits alone, as the writer's words are.
bool IsWord(std::string_view text);

// Lower-case hexadecimal digits, two a byte, into `out` (hex.size() / 2
// bytes); false where a digit is not one or their count is odd.
bool DecodeLowerHex(std::string_view hex, std::uint8_t* out);
