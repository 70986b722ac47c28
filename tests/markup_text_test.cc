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

}  // namespace
