/*
 * Takes report elements apart by asking the shared cursor for the exact characters the layout
 * prescribes, so reading is a matter of matching rather than general XML parsing. Constructing a
 * reader consumes the element's opening; the attribute calls must then follow in the order of the
 * element's attribute list, and one of the End calls or OpenChildren finishes the start tag. A
 * mismatch is recorded in the cursor instead of being thrown, so a caller may run a whole sequence
 * of reads and must check Ok before it trusts the values. The free functions at the end wrap this
 * sequence for elements without listed attributes.
 */
#include "report/element_reader.h"

#include <charconv>

#include "common/markup_text.h"

namespace {

namespace layout = report_layout;

constexpr std::string_view kSpaces = "                                ";

}  // namespace

bool ElementReader::Ahead(const LayoutCursor& cursor, std::string_view indent,
                          const layout::Element& element) {
  return cursor.ElementAhead(indent, element.name);
}

ElementReader::ElementReader(LayoutCursor& cursor, std::string_view indent,
                             const layout::Element& element)
    : cursor_(cursor), indent_(indent), element_(element) {
  cursor_.Open(indent_, element_.name);
}

// Takes " name=\"" for the next attribute, where it is there.
bool ElementReader::TakeAttributeIf() {
  // The index moves on even where the attribute is absent, so a missing optional one is passed
  // over and the next call asks for the one after it.
  return cursor_.TakeAttributeIf(element_.attributes[nextAttribute_++]);
}

std::uint64_t ElementReader::Number() {
  if (!TakeAttributeIf()) cursor_.Fail();
  const std::uint64_t value = cursor_.Number();
  cursor_.Literal("\"");
  return value;
}

std::string_view ElementReader::Word() {
  if (!TakeAttributeIf()) cursor_.Fail();
  const std::string_view value = cursor_.Until('"');
  cursor_.Literal("\"");
  return value;
}

std::optional<std::uint64_t> ElementReader::OptionalNumber() {
  if (!TakeAttributeIf()) return std::nullopt;
  const std::uint64_t value = cursor_.Number();
  cursor_.Literal("\"");
  return value;
}

bool ElementReader::OptionalWord(std::string_view value) {
  // False means absent only: an attribute that is there with another value fails the cursor, and
  // the call still returns true.
  if (!TakeAttributeIf()) return false;
  cursor_.Literal(value);
  cursor_.Literal("\"");
  return true;
}

std::optional<std::string_view> ElementReader::OptionalWord() {
  if (!TakeAttributeIf()) return std::nullopt;
  const std::string_view value = cursor_.Until('"');
  cursor_.Literal("\"");
  return value;
}

void ElementReader::EndEmpty() { cursor_.Literal("/>\n"); }

void ElementReader::EndTag() { cursor_.Close(element_.name); }

std::uint64_t ElementReader::EndWithNumber() {
  cursor_.Literal(">");
  const std::uint64_t value = cursor_.Number();
  EndTag();
  return value;
}

std::string ElementReader::EndWithText() {
  std::string text;
  bool exact = false;
  if (cursor_.TakeIf(" ")) {
    cursor_.Literal(layout::kExactBytesAttribute);
    cursor_.Literal("=\"");
    const std::string_view hex = cursor_.Until('"');
    cursor_.Literal("\"");
    text.resize(hex.size() / 2);
    exact = cursor_.Ok() && DecodeLowerHex(hex, reinterpret_cast<std::uint8_t*>(text.data()));
    if (!exact) cursor_.Fail();
  }
  cursor_.Literal(">");
  const std::string_view markup = cursor_.Until('<');
  EndTag();
  if (!cursor_.Ok()) return {};
  // Each text has just one accepted form: plain markup if it needs no exact bytes, the hexadecimal
  // attribute if it does. Either form used for the wrong kind of text fails.
  if (!exact) {
    if (!TextFromMarkup(markup, text) || layout::NeedsExactBytes(text)) cursor_.Fail();
  } else if (!layout::NeedsExactBytes(text)) {
    cursor_.Fail();
  }
  // What the writer would have written for this text, to the byte.
  if (cursor_.Ok() && MarkupText(text) != markup) cursor_.Fail();
  return cursor_.Ok() ? text : std::string();
}

double ElementReader::EndWithSeconds() {
  cursor_.Literal(">");
  const std::string_view text = cursor_.Until('<');
  EndTag();
  double value = 0;
  const auto parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The number must fill the whole text and print back identically: for "1.5s" parsing stops at
  // the "s", one short of the end, and the line is refused.
  if (!cursor_.Ok() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      layout::SecondsText(value) != text) {
    cursor_.Fail();
    return 0;
  }
  return value;
}

void ElementReader::EndWithHex(std::span<std::uint8_t> bytes) {
  cursor_.Literal(">");
  cursor_.Hex(bytes);
  EndTag();
}

void ElementReader::OpenChildren() { cursor_.Literal(">\n"); }

std::string_view ElementReader::ChildIndent() const {
  // Children sit two spaces deeper: an indent of 2 gives a view of 4 spaces, which stays valid
  // after the reader is gone.
  return kSpaces.substr(0, indent_.size() + 2);
}

void ElementReader::CloseChildren() {
  cursor_.Literal(indent_);
  EndTag();
}

std::string ReadTextLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag) {
  // Named rather than passed as a temporary, because the reader keeps a reference to it.
  const layout::Element element{tag};
  return ElementReader(cursor, indent, element).EndWithText();
}

std::uint64_t ReadNumberLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag) {
  const layout::Element element{tag};
  return ElementReader(cursor, indent, element).EndWithNumber();
}

double ReadSecondsLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag) {
  const layout::Element element{tag};
  return ElementReader(cursor, indent, element).EndWithSeconds();
}

std::string ReadInlineText(LayoutCursor& cursor, std::string_view tag) {
  cursor.Literal("<");
  cursor.Literal(tag);
  cursor.Literal(">");
  const std::string_view markup = cursor.Until('<');
  cursor.Literal("</");
  cursor.Literal(tag);
  cursor.Literal(">");
  std::string text;
  // Ok is tested first, so markup from a failed read is never decoded.
  if (!cursor.Ok() || !TextFromMarkup(markup, text) || layout::NeedsExactBytes(text) ||
      MarkupText(text) != markup) {
    cursor.Fail();
    return {};
  }
  return text;
}
