#pragma once

#include <string>
#include <string_view>

// Appends `text` to `out` so that it reads as the same text inside an XML or
// HTML element or a quoted attribute: & < > " and ' become entities. Bytes
// that such a document cannot hold at all (control characters other than
// tab, line feed and carriage return, and bytes that are not UTF-8) become
// the four characters \xNN, so that a file name of any bytes still gives a
// well-formed document and can be told apart.
void AppendMarkupText(std::string& out, std::string_view text);

// The same, as a new string.
std::string MarkupText(std::string_view text);

// The text that an XML reader gets from markup that AppendMarkupText made:
// the five entities it writes become their characters again. False when the
// markup holds any other entity or a bare '&'. The \xNN of bytes that a
// document cannot hold stay as they are.
bool TextFromMarkup(std::string_view markup, std::string& text);
