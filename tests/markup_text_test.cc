#include "common/markup_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkupText, ReadsAsTheSameTextInAnyElementOrAttribute) {
  struct Case {
    std::string text;
    const char* markup;
  };
  const Case cases[] = {
      {"card.img", "card.img"},
      {"a<b>&\"c'd", "a&lt;b&gt;&amp;&quot;c&#39;d"},
      {"</dfxml><script>", "&lt;/dfxml&gt;&lt;script&gt;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      // What no XML document may hold: control bytes, bytes that are not
      // UTF-8, an overlong form, a surrogate, a cut-off sequence.
      {std::string("nul\0bell\x07", 9), "nul\\x00bell\\x07"},
      {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"del \x7F", "del \\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkupText(c.text), c.markup) << c.markup;
}

// An XML reader's view of the markup: every text that is UTF-8 without
// controls reads back as itself; the \xNN of bytes a document cannot hold
// stay as written. Entities that markup never writes, and a bare '&', are
// refused.
TEST(MarkupText, ReadsBackAsAnXmlReaderReadsIt) {
  const struct {
    std::string text;
    std::string readBack;
  } cases[] = {
      {"card.img", "card.img"},
      {"a<b>&\"c'd", "a<b>&\"c'd"},
      {"&amp;&#39;", "&amp;&#39;"},
      {"caf\xC3\xA9 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xF0\x9F\x93\xB7"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"latin1 \xE9", "latin1 \\xE9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = "left over";
    EXPECT_TRUE(TextFromMarkup(MarkupText(c.text), text)) << c.text;
    EXPECT_EQ(text, c.readBack);
  }
  for (const char* markup : {"a&apos;b", "a&b", "&", "&amp", "&#x27;", "&lt"}) {
    std::string text;
    EXPECT_FALSE(TextFromMarkup(markup, text)) << markup;
  }
}

}  // namespace
