#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/report_layout.h"

// Writes one element of the report on a line of its own, as ElementReader
// reads it back: the opening of the element, then its attributes one by one
// in the order the element names them, then its end, which is either empty,
// a number, a text, hexadecimal digits, or the child elements on the lines
// between its start and end tags.
class ElementWriter {
 public:
  // Opens `element` at `indent`: "    <markcard:incomplete".
  ElementWriter(std::string& out, std::string_view indent, const report_layout::Element& element);

  // The next attribute, with a number or with a value that needs no markup
  // (a word of the program's own, a piece's name).
  void Number(std::uint64_t value);
  void Word(std::string_view value);
  // The next attribute where there is a value; else it is left out.
  void OptionalNumber(const std::optional<std::uint64_t>& value);
  void OptionalWord(bool present, std::string_view value);

  // "/>" and the line's end.
  void EndEmpty();
  // The content, then the end tag.
  void EndWithNumber(std::uint64_t value);
  void EndWithText(std::string_view text);
  void EndWithSeconds(double seconds);
  void EndWithHex(std::span<const std::uint8_t> bytes);
  // The child elements go on the lines between OpenChildren and
  // CloseChildren, each through Child.
  void OpenChildren();
  ElementWriter Child(const report_layout::Element& element);
  void CloseChildren();

  std::string& Out() { return out_; }
  std::string_view ChildIndent() const;

 private:
  // " name=\"", for the next attribute.
  void StartAttribute();
  void EndTag();

  std::string& out_;
  std::string_view indent_;
  const report_layout::Element& element_;
  std::size_t nextAttribute_ = 0;
};

// A line that holds one text, number or count of seconds: "<tag>...</tag>".
void AppendTextLine(std::string& out, std::string_view indent, std::string_view tag,
                    std::string_view text);
void AppendNumberLine(std::string& out, std::string_view indent, std::string_view tag,
                      std::uint64_t value);
void AppendSecondsLine(std::string& out, std::string_view indent, std::string_view tag,
                       double seconds);
