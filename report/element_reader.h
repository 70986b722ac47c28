#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/layout_cursor.h"
#include "report/report_layout.h"

// Reads one element back as ElementWriter writes it, step for step: its
// opening, its attributes one by one in the element's order, then its end.
// What is not as the writer writes it leaves the cursor failed.
class ElementReader {
 public:
  // Whether `element` opens the next line, at `indent`.
  static bool Ahead(const LayoutCursor& cursor, std::string_view indent,
                    const report_layout::Element& element);

  // Takes the opening of `element` at `indent`.
  ElementReader(LayoutCursor& cursor, std::string_view indent,
                const report_layout::Element& element);

  // The next attribute's value.
  std::uint64_t Number();
  std::string_view Word();
  // The next attribute where it is there, else nothing.
  std::optional<std::uint64_t> OptionalNumber();
  // Whether the next attribute is there, with `value`.
  bool OptionalWord(std::string_view value);
  // The next attribute's word, where it is there.
  std::optional<std::string_view> OptionalWord();

  void EndEmpty();
  std::uint64_t EndWithNumber();
  // The very text the writer wrote, from its markup or its exact bytes.
  std::string EndWithText();
  // Seconds as the writer writes them, to the digit.
  double EndWithSeconds();
  void EndWithHex(std::span<std::uint8_t> bytes);
  void OpenChildren();
  std::string_view ChildIndent() const;
  void CloseChildren();

  bool Ok() const { return cursor_.Ok(); }
  LayoutCursor& Cursor() { return cursor_; }

 private:
  bool TakeAttributeIf();
  void EndTag();

  LayoutCursor& cursor_;
  std::string_view indent_;
  const report_layout::Element& element_;
  std::size_t nextAttribute_ = 0;
};

// A line that holds one text, number or count of seconds, as
// AppendTextLine and the like write it.
std::string ReadTextLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag);
std::uint64_t ReadNumberLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag);
double ReadSecondsLine(LayoutCursor& cursor, std::string_view indent, std::string_view tag);

// A text element inside a line: <tag>text</tag>, of text that needs no
// exact bytes.
std::string ReadInlineText(LayoutCursor& cursor, std::string_view tag);
