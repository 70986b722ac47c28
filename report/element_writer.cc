#include "report/element_writer.h"

#include "common/hex_text.h"
#include "common/markup_text.h"

namespace {

namespace layout = report_layout;

// Deeper indents are longer views of the same spaces.
constexpr std::string_view kSpaces = "                                ";

}  // namespace

ElementWriter::ElementWriter(std::string& out, std::string_view indent,
                             const layout::Element& element)
    : out_(out), indent_(indent), element_(element) {
  out_ += indent_;
  out_ += '<';
  out_ += element_.name;
}

void ElementWriter::StartAttribute() {
  out_ += ' ';
  out_ += element_.attributes[nextAttribute_++];
  out_ += "=\"";
}

void ElementWriter::Number(std::uint64_t value) {
  StartAttribute();
  out_ += std::to_string(value);
  out_ += '"';
}

void ElementWriter::Word(std::string_view value) {
  StartAttribute();
  out_ += value;
  out_ += '"';
}

void ElementWriter::OptionalNumber(const std::optional<std::uint64_t>& value) {
  if (value) {
    Number(*value);
  } else {
    ++nextAttribute_;
  }
}

void ElementWriter::OptionalWord(bool present, std::string_view value) {
  if (present) {
    Word(value);
  } else {
    ++nextAttribute_;
  }
}

void ElementWriter::EndEmpty() { out_ += "/>\n"; }

void ElementWriter::EndTag() {
  out_ += "</";
  out_ += element_.name;
  out_ += ">\n";
}

void ElementWriter::EndWithNumber(std::uint64_t value) {
  out_ += '>';
  out_ += std::to_string(value);
  EndTag();
}

void ElementWriter::EndWithText(std::string_view text) {
  if (layout::NeedsExactBytes(text)) {
    out_ += ' ';
    out_ += layout::kExactBytesAttribute;
    out_ += "=\"";
    AppendLowerHex(out_,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    out_ += '"';
  }
  out_ += '>';
  AppendMarkupText(out_, text);
  EndTag();
}

void ElementWriter::EndWithSeconds(double seconds) {
  out_ += '>';
  out_ += layout::SecondsText(seconds);
  EndTag();
}

void ElementWriter::EndWithHex(std::span<const std::uint8_t> bytes) {
  out_ += '>';
  AppendLowerHex(out_, bytes);
  EndTag();
}

void ElementWriter::OpenChildren() { out_ += ">\n"; }

std::string_view ElementWriter::ChildIndent() const {
  return kSpaces.substr(0, indent_.size() + 2);
}

ElementWriter ElementWriter::Child(const layout::Element& element) {
  return ElementWriter(out_, ChildIndent(), element);
}

void ElementWriter::CloseChildren() {
  out_ += indent_;
  EndTag();
}

void AppendTextLine(std::string& out, std::string_view indent, std::string_view tag,
                    std::string_view text) {
  const layout::Element element{tag};
  ElementWriter(out, indent, element).EndWithText(text);
}

void AppendNumberLine(std::string& out, std::string_view indent, std::string_view tag,
                      std::uint64_t value) {
  const layout::Element element{tag};
  ElementWriter(out, indent, element).EndWithNumber(value);
}

void AppendSecondsLine(std::string& out, std::string_view indent, std::string_view tag,
                       double seconds) {
  const layout::Element element{tag};
  ElementWriter(out, indent, element).EndWithSeconds(seconds);
}
