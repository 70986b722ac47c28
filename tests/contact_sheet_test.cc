#include "sheet/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/markup_text.h"
#include "common/piece_folders.h"
#include "host/sha256.h"
#include "sheet/piece_date.h"

namespace {

// No value here holds a character that markup must escape, so tests that need hostile text put it
// in themselves.
RunDescription PlainRun() {
  RunDescription run;
  run.program = "markcard";
  run.version = "1.0.0";
  run.commandLine = "markcard -q card.img out";
  run.startTime = "2026-12-24T06:26:51Z";
  run.sourcePath = "card.img";
  run.sourceSize = 8 * 1024 * 1024;
  return run;
}

// The head of a run of `pieceCount` pieces with no photo put together: every
// folder full but the last.
SheetHead HeadOf(std::uint64_t pieceCount) {
  SheetHead head{PlainRun(), {}};
  for (std::uint64_t left = pieceCount; left > 0;
       left -= std::min<std::uint64_t>(left, kPiecesPerFolder)) {
    head.piecesInFolders.push_back(std::min<std::uint64_t>(left, kPiecesPerFolder));
  }
  return head;
}

// Without `imageLength` the piece counts as one whose image end is unknown, which changes its
// class and its text on the page.
PieceRecord Piece(std::string filename, std::uint64_t offset, std::uint64_t size,
                  std::optional<std::uint64_t> imageLength = std::nullopt) {
  PieceRecord piece;
  piece.filename = std::move(filename);
  piece.imgOffset = offset;
  piece.size = size;
  // A single run with the piece's own offset and size, so the record agrees with itself.
  piece.runs = {ByteRun{0, offset, size, false}};
  piece.imageLength = imageLength;
  return piece;
}

// The looks of pieces with these thumbnails and no date of their own.
std::vector<PieceLook> Thumbnails(std::vector<std::string> names) {
  std::vector<PieceLook> looks;
  for (std::string& name : names) looks.push_back(PieceLook{std::move(name), ""});
  return looks;
}

// Folder `number`'s records as markcard names them: "0002/501.jpg" on.
std::vector<PieceRecord> FolderPieces(std::uint32_t number, std::uint64_t count) {
  std::vector<PieceRecord> pieces;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Piece numbers start at 1 and go on across folders: with 500 to a folder, folder 2 begins at
    // 1 * 500 + 0 + 1 = 501. `number` must be at least 1, since `number - 1` is unsigned and would
    // wrap.
    const std::uint64_t index = std::uint64_t{number - 1} * kPiecesPerFolder + i + 1;
    // Offsets step by the piece size, so pieces touch without overlapping; the image length of
    // 4000 is below the 4096 of the piece, so the end counts as known.
    pieces.push_back(Piece(PieceFolderName(number) + "/" + std::to_string(index) + ".jpg",
                           index * 4096, 4096, 4000));
  }
  return pieces;
}

// The search moves on by one character after a match, so overlapping matches count too. Callers
// search for "<script" without its closing bracket, which finds opening tags with or without
// attributes but not "</script>".
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The markup of each piece, in page order.
std::vector<std::string> Figures(const std::string& page) {
  std::vector<std::string> figures;
  for (std::size_t at = page.find("<figure"); at != std::string::npos;
       at = page.find("<figure", at + 1)) {
    // The closing tag itself is left out. If it is missing, the length is huge and substr takes
    // the rest of the page.
    figures.push_back(page.substr(at, page.find("</figure>", at) - at));
  }
  return figures;
}

// Every value of attribute `name` (href, src) in the page, as written.
std::vector<std::string> AttributeValues(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  // The whitespace before the name keeps `src` from matching inside a longer name that ends in
  // "-src". The value is captured up to the next double quote, with its escapes left as they are.
  // `name` goes into the pattern as it is, so it must hold no regex characters.
  const std::regex attribute("\\s" + name + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(page.begin(), page.end(), attribute), end; it != end; ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

// The section of the page that indexes the folders.
std::string FolderIndex(const std::string& page) {
  const std::size_t begin = page.find("<nav class=\"folders\"");
  // An empty result stands for a page without the index, which is what the test of folder pages
  // expects; without this check, substr would throw on npos.
  if (begin == std::string::npos) return "";
  return page.substr(begin, page.find("</nav>", begin) - begin);
}

// Cut out so that the links to other pages can be compared as an exact list, free of the links of
// the pieces and the report.
std::string Pager(const std::string& page) {
  const std::size_t begin = page.find("<nav class=\"pager\"");
  if (begin == std::string::npos) return "";
  return page.substr(begin, page.find("</nav>", begin) - begin);
}

// A source path that would end the title, open a script, break out of an
// attribute or start an entity if any place took it raw.
TEST(ContactSheet, HostileRunTextIsEscapedEverywhereItAppears) {
  // Holds each of the characters that matter in markup: angle brackets, double and single quotes,
  // and an ampersand.
  const std::string hostile = "</title><script>alert(\"x\")</script> & 'q' <img src=x>";
  SheetHead head = HeadOf(3);
  head.run.sourcePath = hostile;
  // The command line repeats the whole source text, which is why it adds one to the counts of
  // `escaped` and "alert" below.
  head.run.commandLine = "markcard " + hostile;
  head.run.startTime = "\"><script>t()</script>";
  head.run.program = "<b>p";
  head.run.version = "&v";
  const std::vector<PieceRecord> pieces = FolderPieces(1, 3);
  const std::string escaped = MarkupText(hostile);
  for (const std::string& page : {TopPage(head, pieces), FolderPage(head, 1, pieces)}) {
    EXPECT_EQ(Occurrences(page, "<script"), 1u) << "only the page's own script";
    EXPECT_EQ(Occurrences(page, "<img"), pieces.size()) << "only the thumbnails";
    EXPECT_EQ(Occurrences(page, "alert"), 4u) << "three for the source, one in the command";
    EXPECT_EQ(Occurrences(page, "</title>"), 1u);
    // The title, the heading, the source line, and the command line.
    EXPECT_EQ(Occurrences(page, escaped), 4u);
    EXPECT_EQ(Occurrences(page, MarkupText(head.run.startTime)), 2u) << "attribute and text";
    EXPECT_NE(page.find("(&lt;b&gt;p &amp;v)"), std::string::npos);
    // The search is for 'q' and not for any single quote, because the page's own content policy
    // holds quoted words such as 'none'.
    EXPECT_EQ(page.find("'q'"), std::string::npos);
    // An escaped ampersand is followed by the name of its entity, never by a space. The search
    // covers the whole page, so "&& " in its script would fail here as well.
    EXPECT_EQ(page.find("& "), std::string::npos);
  }
}

// A piece name that no markcard run makes, yet must not break the page: it
// becomes a percent-encoded URL and escaped text.
TEST(ContactSheet, HostilePieceNameIsEncodedInLinksAndEscapedInText) {
  const std::vector<PieceRecord> pieces = {Piece("0001/\"><script>x()</script>#?.jpg", 0, 9)};
  const std::string page = TopPage(HeadOf(1), pieces);
  EXPECT_EQ(Occurrences(page, "<script"), 1u);
  // The slash stays, as it parts folder from file, while # and ? must be encoded: raw, they would
  // end the path and start a fragment or a query.
  EXPECT_EQ(Occurrences(page, "src=\"0001/%22%3E%3Cscript%3Ex%28%29%3C/script%3E%23%3F.jpg\""), 1u);
  // In text, # and ? and the parentheses need no escape. The closing tag at the end ties the match
  // to the text of the link and not to another mention of the name.
  EXPECT_EQ(Occurrences(page, "&quot;&gt;&lt;script&gt;x()&lt;/script&gt;#?.jpg</a>"), 1u);
}

// A photo that other pieces hold as well names each of them, a link from
// the page to its file, escaped like every other name; a photo held once
// says nothing of it.
TEST(ContactSheet, APhotoFoundTwiceNamesItsOtherPieces) {
  const SamePhotoMarks marks(
      {{"0001/12.jpg", "0002/9.jpg", "0002/a&b<1>.jpg"}, {"0001/3.jpg", "0002/4.jpg"}});
  const struct {
    bool top;
    std::uint32_t folder;
    std::string piece;
    std::string expected;
  } cases[] = {
      {false, 2, "0002/9.jpg",
       "<div class=\"same-photo\">the same photo as <a href=\"../0001/12.jpg\">0001/12.jpg</a>, "
       "<a href=\"a%26b%3C1%3E.jpg\">0002/a&amp;b&lt;1&gt;.jpg</a></div>\n"},
      {false, 2, "0002/a&b<1>.jpg",
       "<div class=\"same-photo\">the same photo as <a href=\"../0001/12.jpg\">0001/12.jpg</a>, "
       "<a href=\"9.jpg\">0002/9.jpg</a></div>\n"},
      {true, 1, "0001/12.jpg",
       "<div class=\"same-photo\">the same photo as <a href=\"0002/9.jpg\">0002/9.jpg</a>, "
       "<a href=\"0002/a%26b%3C1%3E.jpg\">0002/a&amp;b&lt;1&gt;.jpg</a></div>\n"},
      {true, 1, "0001/3.jpg",
       "<div class=\"same-photo\">the same photo as <a href=\"0002/4.jpg\">0002/4.jpg</a></div>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    SheetHead head = HeadOf(2 * std::uint64_t{kPiecesPerFolder});
    head.samePhotos = &marks;
    const std::vector<PieceRecord> pieces = {
        Piece(c.piece, 0, 4096, 4000),
        Piece(PieceFolderName(c.folder) + "/77.jpg", 8192, 4096, 4000)};
    const std::string page = c.top ? TopPage(head, pieces) : FolderPage(head, c.folder, pieces);
    const std::vector<std::string> figures = Figures(page);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(Occurrences(figures[0], c.expected), 1u) << figures[0];
    EXPECT_EQ(Occurrences(figures[1], "same photo"), 0u) << figures[1];
    // Without the marks, nothing is said.
    head.samePhotos = nullptr;
    const std::string unmarked = c.top ? TopPage(head, pieces) : FolderPage(head, c.folder, pieces);
    EXPECT_EQ(Occurrences(unmarked, "same photo"), 0u);
  }
}

// A photo found a thousand times: each caption names the first five
// others and counts the rest, so that the pages grow with the pieces, not
// with their square.
TEST(ContactSheet, APhotoFoundManyTimesNamesAFewAndCountsTheRest) {
  std::vector<std::string> group;
  for (int piece = 0; piece < 1000; ++piece) {
    group.push_back("0001/" + std::to_string(1000 + piece) + ".jpg");
  }
  const SamePhotoMarks marks({group});
  SheetHead head = HeadOf(1000);
  head.samePhotos = &marks;
  const std::vector<PieceRecord> pieces = {Piece("0001/1003.jpg", 0, 4096, 4000)};
  const std::string page = TopPage(head, pieces);
  EXPECT_EQ(Occurrences(page,
                        "<div class=\"same-photo\">the same photo as "
                        "<a href=\"0001/1000.jpg\">0001/1000.jpg</a>, "
                        "<a href=\"0001/1001.jpg\">0001/1001.jpg</a>, "
                        "<a href=\"0001/1002.jpg\">0001/1002.jpg</a>, "
                        "<a href=\"0001/1004.jpg\">0001/1004.jpg</a>, "
                        "<a href=\"0001/1005.jpg\">0001/1005.jpg</a> and 994 more</div>\n"),
            1u)
      << page;
}

// `folder` also sets the run's piece count, so it matters for a top page too.
struct PathCase {
  bool top;
  std::uint32_t folder;
  std::string filename;
  std::string expectedUrl;
};

TEST(ContactSheet, EachPieceAppearsOnceWithThePathFromItsPage) {
  const std::vector<PathCase> cases = {
      {true, 1, "0001/742.jpg", "0001/742.jpg"},
      {false, 1, "0001/742.jpg", "742.jpg"},
      {false, 2, "0002/501.jpg", "501.jpg"},
      {false, 12345, "12345/6172001.jpg", "6172001.jpg"},
      // Not in the page's folder: reached through the output folder.
      {false, 2, "0001/7.jpg", "../0001/7.jpg"},
      {false, 1, "00011/1.jpg", "../00011/1.jpg"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.filename + (c.top ? " on the top page" : " on a folder page"));
    const std::vector<PieceRecord> pieces = {Piece("0001/other.jpg", 0, 10),
                                             Piece(c.filename, 1, 9)};
    const SheetHead head = HeadOf(c.folder * std::uint64_t{kPiecesPerFolder});
    const std::string page = c.top ? TopPage(head, pieces) : FolderPage(head, c.folder, pieces);
    ASSERT_EQ(Figures(page).size(), 2u);
    const std::string figure = Figures(page)[1];
    EXPECT_EQ(Occurrences(page, "src=\"" + c.expectedUrl + "\""), 1u);
    EXPECT_EQ(Occurrences(figure,
                          "<img loading=\"lazy\" decoding=\"async\" src=\"" + c.expectedUrl + "\""),
              1u);
    EXPECT_EQ(Occurrences(figure, "<a href=\"" + c.expectedUrl + "\">"), 2u) << "picture, name";
    EXPECT_EQ(Occurrences(figure, ">" + c.filename + "</a>"), 1u);
  }
}

TEST(ContactSheet, AFullFolderShowsEveryPieceOnceInOrder) {
  const std::vector<PieceRecord> pieces = FolderPieces(3, kPiecesPerFolder);
  // Of 1600 pieces, folder 3 holds 1001 to 1500, so it is full and has a folder on either side.
  const std::string page = FolderPage(HeadOf(1600), 3, pieces);
  const std::vector<std::string> figures = Figures(page);
  ASSERT_EQ(figures.size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string name = std::to_string(1001 + i) + ".jpg";
    // Looking in figure i proves the order; the count over the whole page then proves that no
    // piece is shown twice.
    EXPECT_NE(figures[i].find("src=\"" + name + "\""), std::string::npos) << name;
    EXPECT_EQ(Occurrences(page, "src=\"" + name + "\""), 1u) << name;
  }
}

struct NumberCase {
  std::uint64_t offset;
  std::string shown;
};

TEST(ContactSheet, OffsetIsShownInDecimalAndHexadecimal) {
  // Hexadecimal is in capitals without leading zeros. 4294967296 is the first offset that needs
  // more than 32 bits, and the last case is the largest the field can hold.
  const std::vector<NumberCase> cases = {
      {0, "at 0 (0x0)"},
      {255, "at 255 (0xFF)"},
      {1234567, "at 1234567 (0x12D687)"},
      {0x100000000, "at 4294967296 (0x100000000)"},
      {UINT64_MAX, "at 18446744073709551615 (0xFFFFFFFFFFFFFFFF)"},
  };
  for (const NumberCase& c : cases) {
    const std::string page = TopPage(HeadOf(1), std::vector{Piece("0001/1.jpg", c.offset, 9)});
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.shown;
    // The attribute carries the bare decimal number, without the hexadecimal form of the text.
    EXPECT_NE(page.find("data-offset=\"" + std::to_string(c.offset) + "\""), std::string::npos);
  }
}

struct SizeCase {
  std::uint64_t bytes;
  std::string shown;
};

TEST(ContactSheet, SizesAreExactAndReadable) {
  // The "<" after "bytes" proves that no rounded size follows below 1000. From there the value is
  // divided by a power of 1000 and rounded to one decimal, not cut: 10188 gives 10.188 and shows
  // 10.2, and 1048575 gives 1.048575 and shows 1.0 MB.
  const std::vector<SizeCase> cases = {
      {0, "piece 0 bytes<"},
      {1, "piece 1 byte<"},
      {999, "piece 999 bytes<"},
      // Decimal units, as the summary's: the card of 3.7 GiB is 4.0 GB in both.
      {1000, "piece 1000 bytes (1.0 kB)"},
      {1536, "piece 1536 bytes (1.5 kB)"},
      {10188, "piece 10188 bytes (10.2 kB)"},
      {1048575, "piece 1048575 bytes (1.0 MB)"},
      {3'965'190'144, "piece 3965190144 bytes (4.0 GB)"},
      {UINT64_MAX, "piece 18446744073709551615 bytes (18.4 EB)"},
  };
  for (const SizeCase& c : cases) {
    const std::string page = TopPage(HeadOf(1), std::vector{Piece("0001/1.jpg", 0, c.bytes)});
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.shown;
    EXPECT_NE(page.find("data-size=\"" + std::to_string(c.bytes) + "\""), std::string::npos);
  }
}

TEST(ContactSheet, APieceWithoutImageEndIsMarkedAndOneWithItShowsBothSizes) {
  const std::vector<PieceRecord> pieces = {Piece("0001/1.jpg", 0, 20480, 19875),
                                           Piece("0001/2.jpg", 20480, 2048)};
  const std::vector<std::string> figures = Figures(TopPage(HeadOf(2), pieces));
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].find("end unknown"), std::string::npos);
  EXPECT_NE(figures[0].find("data-image-length=\"19875\""), std::string::npos);
  EXPECT_LT(figures[0].find("piece 20480 bytes (20.5 kB)"),
            figures[0].find("image 19875 bytes (19.9 kB)"));
  EXPECT_NE(figures[1].find("image <span class=\"unknown\">end unknown</span>"), std::string::npos);
  EXPECT_EQ(figures[1].find("data-image-length"), std::string::npos);
}

// Each piece carries one word, in its markup for the filter and in its
// caption for the eye: a whole photo too, and a piece without an end of
// image is no whole photo.
struct StateCase {
  std::string what;
  PieceRecord piece;
  std::string state;
};

TEST(ContactSheet, EachPieceCarriesOneWordForWhatItIs) {
  PieceRecord brokenOff = Piece("0001/3.jpg", 0, 5000);
  brokenOff.incomplete = IncompleteImage{"next-start", 5000, std::nullopt};
  PieceRecord joined = Piece("0001/4.jpg", 0, 9000, 9000);
  joined.replaces = "0001/3.jpg";
  joined.runs = {ByteRun{0, 0, 4096, false}, ByteRun{4096, 81920, 4904, false}};
  const std::vector<StateCase> cases = {
      {"an image that ends in its piece", Piece("0001/1.jpg", 0, 4096, 4000), "whole"},
      {"no end of image found", Piece("0001/2.jpg", 0, 4096), "incomplete"},
      {"an image that breaks off", brokenOff, "incomplete"},
      {"a photo put together", joined, "joined"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PieceState(c.piece), c.state);
    const std::vector<std::string> figures = Figures(TopPage(HeadOf(1), std::vector{c.piece}));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].find("<figure class=\"piece\" data-state=\"" + c.state + "\""), 0u);
    EXPECT_EQ(Occurrences(figures[0], "<div class=\"state\">" + c.state + "</div>"), 1u);
    for (const std::string other : {"whole", "joined", "incomplete"}) {
      if (other != c.state) {
        EXPECT_EQ(figures[0].find(">" + other + "<"), std::string::npos) << other;
      }
    }
  }
  const std::vector<std::string> joinedFigure = Figures(TopPage(HeadOf(1), std::vector{joined}));
  EXPECT_NE(joinedFigure[0].find("data-fragments=\"2\""), std::string::npos);
  EXPECT_NE(joinedFigure[0].find("reassembled from 2 fragments</div>"), std::string::npos);
  PieceRecord fromRecord = joined;
  fromRecord.joinedFrom = JoinSource::kFileSystemRecord;
  EXPECT_NE(Figures(TopPage(HeadOf(1), std::vector{fromRecord}))[0].find(
                "reassembled from 2 fragments that its file system record maps</div>"),
            std::string::npos);
  PieceRecord fromLists = joined;
  fromLists.joinedFrom = JoinSource::kBlockLists;
  EXPECT_NE(Figures(TopPage(HeadOf(1), std::vector{fromLists}))[0].find(
                "reassembled from 2 fragments that its deleted file's block lists name</div>"),
            std::string::npos);
  const std::vector<std::string> brokenFigure = Figures(TopPage(HeadOf(1), std::vector{brokenOff}));
  EXPECT_NE(brokenFigure[0].find("data-incomplete=\"next-start\""), std::string::npos);
  EXPECT_NE(brokenFigure[0].find("breaks off: next-start"), std::string::npos);
}

// The filter offers each word with the page's count of it, and its rules
// hide every piece of another word; "cannot be shown" is the browser's
// verdict alone, whatever the word.
TEST(ContactSheet, TheFilterOffersEachWordWithItsCount) {
  std::vector<PieceRecord> pieces = FolderPieces(1, 4);
  pieces[1].incomplete = IncompleteImage{"broken", 100, std::nullopt};
  pieces[2].replaces = "0001/gone.jpg";
  pieces[3].imageLength.reset();
  const std::string page = TopPage(HeadOf(4), pieces);
  EXPECT_NE(page.find("<select id=\"show\"><option value=\"all\" selected>all (4)</option>"
                      "<option value=\"whole\">whole (1)</option>"
                      "<option value=\"joined\">joined (1)</option>"
                      "<option value=\"incomplete\">incomplete (2)</option></select>"),
            std::string::npos);
  EXPECT_NE(page.find("<div id=\"pieces\" data-show=\"all\">"), std::string::npos);
  for (const std::string state : {"whole", "joined", "incomplete"}) {
    EXPECT_NE(page.find("#pieces[data-show=\"" + state + "\"] .piece:not([data-state=\"" + state +
                        "\"])"),
              std::string::npos)
        << state;
  }
  EXPECT_EQ(page.find("content: \"incomplete\""), std::string::npos);
}

// Photos put together come after every piece of the pass in the records,
// wherever they lie: on the page they stand at their offsets.
TEST(ContactSheet, PiecesStandInTheOrderOfTheirOffsets) {
  std::vector<PieceRecord> pieces = {
      Piece("0002/501.jpg", 4096, 10),          Piece("0002/502.jpg", 3'300'000'000, 10),
      Piece("0002/503.jpg", 3'400'000'000, 10), Piece("0002/504.jpg", 1'120'000'000, 10),
      Piece("0002/505.jpg", 1'120'000'000, 10), Piece("0002/506.jpg", 0, 10)};
  pieces[3].replaces = "0001/9.jpg";
  const std::vector<PieceLook> thumbnails =
      Thumbnails({"0002/thumbs/501.jpg", "", "", "0002/thumbs/504.jpg"});
  const std::vector<std::string> figures = Figures(FolderPage(HeadOf(1000), 2, pieces, thumbnails));
  const std::vector<std::string> expected = {"506.jpg", "501.jpg", "504.jpg",
                                             "505.jpg", "502.jpg", "503.jpg"};
  ASSERT_EQ(figures.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(figures[i].find("<a href=\"" + expected[i] + "\">"), std::string::npos) << i;
  }
  // Each thumbnail goes with its own piece, not with the place it had.
  EXPECT_NE(figures[1].find("src=\"thumbs/501.jpg\""), std::string::npos);
  EXPECT_NE(figures[2].find("src=\"thumbs/504.jpg\""), std::string::npos);
  EXPECT_NE(figures[3].find("src=\"505.jpg\""), std::string::npos);
}

// A piece is shown by its thumbnail where it has one, linked to the piece
// itself; without one, by its own file.
TEST(ContactSheet, APieceIsShownByItsThumbnailAndLinksToItself) {
  const std::vector<PieceRecord> pieces = {Piece("0001/1.jpg", 0, 10), Piece("0001/2.jpg", 1, 10)};
  const std::vector<PieceLook> thumbnails = Thumbnails({"0001/thumbs/1.jpg", ""});
  for (const bool top : {true, false}) {
    SCOPED_TRACE(top ? "top page" : "folder page");
    const std::string prefix = top ? "0001/" : "";
    const std::string page =
        top ? TopPage(HeadOf(2), pieces, thumbnails) : FolderPage(HeadOf(2), 1, pieces, thumbnails);
    const std::vector<std::string> figures = Figures(page);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_NE(figures[0].find("<a href=\"" + prefix +
                              "1.jpg\"><img loading=\"lazy\" decoding=\"async\" src=\"" + prefix +
                              "thumbs/1.jpg\""),
              std::string::npos);
    EXPECT_NE(figures[1].find("<a href=\"" + prefix +
                              "2.jpg\"><img loading=\"lazy\" decoding=\"async\" src=\"" + prefix +
                              "2.jpg\""),
              std::string::npos);
  }
}

struct FolderIndexCase {
  std::uint64_t pieceCount;
  // Each folder's link from the top page and its count, in order.
  std::vector<std::pair<std::string, std::string>> folders;
};

TEST(ContactSheet, FolderIndexLinksEveryFolderWithItsCount) {
  // The counts sit on the edges of a folder of 500: none, one, exactly full, one over, and one
  // over two full folders.
  const std::vector<FolderIndexCase> cases = {
      {0, {}},
      {1, {{"0001/index.html", "1"}}},
      {500, {{"0001/index.html", "500"}}},
      {501, {{"0001/index.html", "500"}, {"0002/index.html", "1"}}},
      {1001, {{"0001/index.html", "500"}, {"0002/index.html", "500"}, {"0003/index.html", "1"}}},
  };
  for (const FolderIndexCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.pieceCount) + " pieces");
    const SheetHead head = HeadOf(c.pieceCount);
    // Asserted, because the loop below asks for the count of folder i + 1 and takes the folders to
    // be as many as expected.
    ASSERT_EQ(head.FolderCount(), c.folders.size());
    // The index must come from the head's count alone, so the page gets no records at all.
    const std::string first = FolderIndex(TopPage(head, {}));
    // The groups are the address, the folder's name and its count. Entries are compared in page
    // order, so a missing, extra or misplaced folder fails.
    const std::regex entry("<a href=\"([^\"]*)\">([0-9]+)</a> \\(([0-9]+)\\)");
    std::vector<std::pair<std::string, std::string>> fromTop;
    for (std::sregex_iterator it(first.begin(), first.end(), entry), end; it != end; ++it) {
      EXPECT_EQ((*it)[1].str(), (*it)[2].str() + "/index.html");
      fromTop.emplace_back((*it)[1], (*it)[3]);
    }
    EXPECT_EQ(fromTop, c.folders);
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      EXPECT_EQ(head.PiecesInFolder(static_cast<std::uint32_t>(i + 1)),
                std::stoull(c.folders[i].second));
    }
    // One past the last folder must give 0 and not a wrapped difference. With no pieces at all,
    // this asks about folder 1.
    EXPECT_EQ(head.PiecesInFolder(head.FolderCount() + 1), 0u);
    // A folder's page is written before the run knows its last piece: the
    // folder index and the totals are the first page's alone.
    if (!c.folders.empty()) {
      const std::string last = FolderPage(head, head.FolderCount(), {});
      EXPECT_EQ(FolderIndex(last), "");
      EXPECT_EQ(last.find("<dt>Pieces</dt>"), std::string::npos);
      EXPECT_NE(TopPage(head, {}).find("<dt>Pieces</dt>"), std::string::npos);
    }
  }
}

struct PagerCase {
  bool top;
  std::uint32_t folder;
  std::vector<std::string> links;
};

// After a run that put photos together, the pieces they replaced have left
// folder 0001 and the photos are in folder 0002: the index tells the
// folders as they are.
TEST(ContactSheet, FolderIndexCountsWhatEachFolderHolds) {
  SheetHead head{PlainRun(), {466, 102, 0, 7}};
  EXPECT_EQ(head.PieceCount(), 575u);
  const std::string top = TopPage(head, {});
  EXPECT_NE(
      FolderIndex(top).find(">0001</a> (466)</li>\n<li><a href=\"0002/index.html\">0002</a> (102)"
                            "</li>\n<li><a href=\"0003/index.html\">0003</a> (0)</li>\n<li><a "
                            "href=\"0004/index.html\">0004</a> (7)</li>"),
      std::string::npos)
      << FolderIndex(top);
  EXPECT_NE(top.find("<dt>Pieces</dt><dd>575 in 4 folders"), std::string::npos);
}

TEST(ContactSheet, PagesLinkBackAndToTheirNeighbours) {
  // 1001 pieces make three folders, the fewest that give one folder a neighbour on both sides.
  const SheetHead head = HeadOf(1001);
  // Addresses from a folder page climb one level first, since that page lies in its own folder.
  // The top page links on to folder 2, as it shows the first folder's pieces itself.
  const std::vector<PagerCase> cases = {
      {true, 1, {"0002/index.html"}},
      {false, 1, {"../index.html", "../0002/index.html"}},
      {false, 2, {"../index.html", "../0001/index.html", "../0003/index.html"}},
      {false, 3, {"../index.html", "../0002/index.html"}},
  };
  for (const PagerCase& c : cases) {
    const std::string page = c.top ? TopPage(head, {}) : FolderPage(head, c.folder, {});
    EXPECT_EQ(AttributeValues(Pager(page), "href"), c.links) << c.folder;
    const std::string report = c.top ? "report.xml" : "../report.xml";
    EXPECT_EQ(Occurrences(page, "<a href=\"" + report + "\">report.xml</a>"), 1u);
  }
}

TEST(ContactSheet, PageLoadsNothingButItsOwnFiles) {
  SheetHead head = HeadOf(1001);
  head.run.sourcePath = "/dev/sdb";
  const std::vector<PieceRecord> pieces = FolderPieces(2, 3);
  const std::vector<PieceLook> firstThumbnails =
      Thumbnails({"0001/thumbs/1.jpg", "", "0001/thumbs/3.jpg"});
  const std::vector<PieceLook> thumbnails = Thumbnails({"0002/thumbs/501.jpg"});
  for (const std::string& page : {TopPage(head, FolderPieces(1, 3), firstThumbnails),
                                  FolderPage(head, 2, pieces, thumbnails)}) {
    EXPECT_EQ(page.find("://"), std::string::npos);
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    const std::regex relativePath(
        "(\\.\\./)?[0-9]+(/[0-9]+\\.jpg|/thumbs/[0-9]+\\.jpg|/index\\.html)|"
        "(thumbs/)?[0-9]+\\.jpg|"
        "(\\.\\./)?(index\\.html|report\\.xml)");
    for (const std::string name : {"href", "src"}) {
      for (const std::string& url : AttributeValues(page, name)) {
        EXPECT_TRUE(std::regex_match(url, relativePath)) << name << "=" << url;
      }
    }
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; img-src 'self' file:; style-src 'unsafe-inline'; script-src "
                        "'sha256-"),
              std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
  }
}

// `bytes` in base64, as a Content-Security-Policy writes a digest.
std::string Base64(std::span<const std::uint8_t> bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) group = group << 8 | (i < count ? bytes[at + i] : 0);
    for (std::size_t i = 0; i < 4; ++i) {
      text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
  }
  return text;
}

// The policy allows the page's one script by the SHA-256 of its text, the
// exact bytes between <script> and </script>: a script and a hash that
// drift apart leave a page whose script never runs.
TEST(ContactSheet, PolicyNamesTheDigestOfThePagesScript) {
  if (!Sha256::Available()) GTEST_SKIP() << "this build makes no SHA-256 digests";
  for (const std::string& page :
       {TopPage(HeadOf(2), FolderPieces(1, 2)), FolderPage(HeadOf(501), 2, FolderPieces(2, 1))}) {
    ASSERT_EQ(Occurrences(page, "<script"), 1u);
    const std::size_t start = page.find("<script>") + std::string_view("<script>").size();
    const std::string script = page.substr(start, page.find("</script>") - start);
    Sha256 digest;
    digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size()));
    EXPECT_NE(page.find("; script-src 'sha256-" + Base64(digest.Finish()) + "';"),
              std::string::npos);
  }
}

// The script only adds the verdict: the controls that need it are hidden
// until it runs, and every picture is in the markup itself.
TEST(ContactSheet, ControlsWaitForTheScript) {
  const std::string page = TopPage(HeadOf(2), FolderPieces(1, 2));
  EXPECT_NE(page.find("<div id=\"controls\" class=\"controls\" hidden>"), std::string::npos);
  // The count starts at 0 in the markup, so the text is already complete before any script has
  // run.
  EXPECT_NE(page.find("<span id=\"undecoded-count\">0</span> of 2 pieces"), std::string::npos);
  const std::size_t body = page.find("<body>");
  // Only the part from the body tag to the script is searched, because the style rules and the
  // script name `data-decoded` themselves.
  const std::string markup = page.substr(body, page.find("<script>") - body);
  EXPECT_EQ(markup.find("data-decoded"), std::string::npos) << "set by the script alone";
  // An inline script runs as soon as it is parsed, so it has to follow the last figure to find
  // them all.
  EXPECT_LT(page.rfind("</figure>"), page.find("<script>"));
}

PieceRecord Named(PieceRecord piece, std::string path, std::int64_t mtime = 0,
                  bool deleted = false) {
  OriginalFile original;
  original.path = std::move(path);
  original.size = piece.size;
  original.mtime = mtime;
  original.deleted = deleted;
  original.fileSystem = "fat32";
  piece.original = std::move(original);
  return piece;
}

// The value of attribute `name` in a piece's markup.
std::string AttributeOf(const std::string& figure, const std::string& name) {
  const std::vector<std::string> values = AttributeValues(figure, name);
  return values.size() == 1 ? values[0] : "";
}

// Names and folders hold whatever bytes the medium held: markup, quotes,
// bytes that are no UTF-8, control characters. Each is shown as text, and
// none reaches an attribute or the script: the orders carry places alone.
TEST(ContactSheet, OriginalNamesAndDatesAreEscapedWherePagesShowThem) {
  const std::string folder = "DCIM/</code><script>f()</script>\"'&";
  const std::string name = "\"><img src=x onerror=g()>\xFF\xFE\x01.JPG";
  std::vector<PieceRecord> pieces = {Named(Piece("0001/1.jpg", 0, 9, 9), folder + "/" + name),
                                     Piece("0001/2.jpg", 9, 9, 9)};
  // A date from a reader that let markup through is escaped too.
  const std::vector<PieceLook> looks = {PieceLook{"", "2020-01-24 <script>h()</script>"},
                                        PieceLook{"", "2020-01-24 \"></time><b>"}};
  for (const bool top : {true, false}) {
    SCOPED_TRACE(top ? "top page" : "folder page");
    const std::string page =
        top ? TopPage(HeadOf(2), pieces, looks) : FolderPage(HeadOf(2), 1, pieces, looks);
    EXPECT_EQ(Occurrences(page, "<script"), 1u) << "only the page's own script";
    EXPECT_EQ(Occurrences(page, "<img"), 2u) << "only the pictures";
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find('\x01'), std::string::npos);
    EXPECT_EQ(page.find('\xFF'), std::string::npos);
    const std::vector<std::string> figures = Figures(page);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_NE(figures[0].find("<span class=\"original-name\">" + MarkupText(name) + "</span>"),
              std::string::npos);
    EXPECT_NE(figures[0].find("<code>/" + MarkupText(folder) + "</code>"), std::string::npos);
    EXPECT_NE(MarkupText(name).find("\\xFF\\xFE\\x01"), std::string::npos);
    EXPECT_NE(
        figures[0].find("taken <time datetime=\"2020-01-24T&lt;script&gt;h()&lt;/script&gt;\">"
                        "2020-01-24 &lt;script&gt;h()&lt;/script&gt;</time>"),
        std::string::npos);
    for (const std::string& figure : figures) {
      for (const std::string attribute : {"href", "src", "data-date-place", "data-name-place"}) {
        for (const std::string& value : AttributeValues(figure, attribute)) {
          EXPECT_EQ(value.find_first_of("<>\"'& "), std::string::npos) << attribute << "=" << value;
          EXPECT_EQ(value.find("script"), std::string::npos) << attribute << "=" << value;
        }
      }
    }
    const std::size_t script = page.find("<script>");
    EXPECT_EQ(page.find("f()", script), std::string::npos);
    EXPECT_EQ(page.find("g()", script), std::string::npos);
  }
}

struct OriginalCase {
  std::string what;
  PieceRecord piece;
  PieceLook look;
  // The lines the caption shows, empty where it shows none.
  std::string original;
  std::string date;
};

// Where a record names a photo: its name, folder and whether it was
// deleted. Its date: when it was taken, where its own data says, else when
// its record says it was modified, in words that tell which.
TEST(ContactSheet, APhotoShowsItsOriginalFileAndItsDate) {
  const PieceRecord plain = Piece("0001/1.jpg", 0, 4096, 4000);
  PieceRecord ambiguous = plain;
  ambiguous.originalsFitting = 3;
  const std::vector<OriginalCase> cases = {
      {"a live file in a folder",
       Named(plain, "DCIM/100CANON/IMG_0001.JPG", 1579907513),
       {},
       "<div class=\"original\">the file <span class=\"original-name\">IMG_0001.JPG</span> in "
       "<code>/DCIM/100CANON</code></div>",
       "<div class=\"date\">modified <time datetime=\"2020-01-24T23:11:53Z\">2020-01-24 23:11:53 "
       "UTC</time></div>"},
      {"a deleted file in the root, taken before it was modified",
       Named(plain, "IMG_0002.JPG", 1579907513, true), PieceLook{"", "2019-07-04 08:30:00"},
       "<div class=\"original\">the deleted file <span class=\"original-name\">IMG_0002.JPG"
       "</span> in <code>/</code></div>",
       "<div class=\"date\">taken <time datetime=\"2019-07-04T08:30:00\">2019-07-04 08:30:00"
       "</time></div>"},
      {"a path from the root",
       Named(plain, "/DCIM/a.jpg", 951782400),
       {},
       "<div class=\"original\">the file <span class=\"original-name\">a.jpg</span> in "
       "<code>/DCIM</code></div>",
       "<div class=\"date\">modified <time datetime=\"2000-02-29T00:00:00Z\">2000-02-29 00:00:00 "
       "UTC</time></div>"},
      {"a file system that keeps no time",
       Named(plain, "DCIM/b.jpg", 0),
       {},
       "<div class=\"original\">the file <span class=\"original-name\">b.jpg</span> in "
       "<code>/DCIM</code></div>",
       ""},
      {"no record, a date taken", plain, PieceLook{"", "2021-05-01 10:00:00"}, "",
       "<div class=\"date\">taken <time datetime=\"2021-05-01T10:00:00\">2021-05-01 10:00:00"
       "</time></div>"},
      {"more than one record fits",
       ambiguous,
       {},
       "<div class=\"original unknown\">3 file records fit, none names it</div>",
       ""},
      {"nothing known", plain, {}, "", ""},
  };
  for (const OriginalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PieceLook> looks = {c.look};
    const std::vector<std::string> figures =
        Figures(TopPage(HeadOf(1), std::vector{c.piece}, looks));
    ASSERT_EQ(figures.size(), 1u);
    if (c.original.empty()) {
      EXPECT_EQ(figures[0].find("class=\"original"), std::string::npos);
    } else {
      EXPECT_EQ(Occurrences(figures[0], c.original), 1u) << figures[0];
    }
    if (c.date.empty()) {
      EXPECT_EQ(figures[0].find("<time"), std::string::npos);
    } else {
      EXPECT_EQ(Occurrences(figures[0], c.date), 1u) << figures[0];
    }
    // Below the piece's own name.
    EXPECT_LT(figures[0].find("<div class=\"name\">"), figures[0].find("<div>at "));
  }
}

struct DateTextCase {
  std::int64_t seconds;
  std::string text;
};

TEST(ContactSheet, ModificationTimesAreShownInUtc) {
  const std::vector<DateTextCase> cases = {
      {0, "1970-01-01 00:00:00"},          {-1, "1969-12-31 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},  {1579907513, "2020-01-24 23:11:53"},
      {4354819199, "2107-12-31 23:59:59"},
  };
  for (const DateTextCase& c : cases) EXPECT_EQ(UtcDateText(c.seconds), c.text) << c.seconds;
}

// Each piece carries its place in the order by date and in that by name:
// the script orders the pieces by those alone. A piece without a date or
// a name comes after all those with one, in the order of the offsets, as
// pieces of one date or name do.
TEST(ContactSheet, PiecesCarryTheirPlacesInEachOrder) {
  // Given out of offset order, as a photo put back together comes last.
  std::vector<PieceRecord> pieces = {
      Named(Piece("0001/1.jpg", 1000, 9, 9), "DCIM/b.jpg"),
      Piece("0001/2.jpg", 2000, 9, 9),
      Named(Piece("0001/3.jpg", 3000, 9, 9), "DCIM/A.JPG", 1592222400),  // 2020-06-15
      Named(Piece("0001/4.jpg", 4000, 9, 9), "X/a.jpg", 1592222400),
      Named(Piece("0001/5.jpg", 5000, 9, 9), "DCIM/a.jpg"),
      Piece("0001/6.jpg", 6000, 9, 9),
      Piece("0001/7.jpg", 7000, 9, 9),
      Piece("0001/8.jpg", 500, 9, 9),
  };
  const std::vector<PieceLook> looks = {
      {"", "2021-05-01 10:00:00"}, {}, {}, {"", "2019-12-31 23:59:59"}, {},
      {"", "2021-05-01 10:00:00"}, {}, {},
  };
  struct Places {
    std::string piece;
    std::string date;
    std::string name;
  };
  // By date: 4 (taken in 2019, though modified later), 3 (modified in
  // 2020), 1 and 6 (one date), then the undated 8, 2, 5, 7. By name: A.JPG,
  // a.jpg in /DCIM, a.jpg in /X, b.jpg, then the unnamed 8, 2, 6, 7.
  const std::vector<Places> expected = {
      {"8.jpg", "4", "4"}, {"1.jpg", "2", "3"}, {"2.jpg", "5", "5"}, {"3.jpg", "1", "0"},
      {"4.jpg", "0", "2"}, {"5.jpg", "6", "1"}, {"6.jpg", "3", "6"}, {"7.jpg", "7", "7"},
  };
  const std::vector<std::string> figures = Figures(FolderPage(HeadOf(8), 1, pieces, looks));
  ASSERT_EQ(figures.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].piece);
    EXPECT_NE(figures[i].find("<a href=\"" + expected[i].piece + "\">"), std::string::npos);
    EXPECT_EQ(AttributeOf(figures[i], "data-date-place"), expected[i].date);
    EXPECT_EQ(AttributeOf(figures[i], "data-name-place"), expected[i].name);
  }
  // No looks at all: the dates are the records' alone.
  const std::vector<std::string> unlooked = Figures(FolderPage(HeadOf(8), 1, pieces));
  ASSERT_EQ(unlooked.size(), expected.size());
  const std::vector<std::string> datePlaces = {"2", "3", "4", "0", "1", "5", "6", "7"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(AttributeOf(unlooked[i], "data-date-place"), datePlaces[i]) << expected[i].piece;
    EXPECT_EQ(AttributeOf(unlooked[i], "data-name-place"), expected[i].name) << expected[i].piece;
  }
}

// The order control offers each order, and the script knows each by the
// attribute that carries it.
TEST(ContactSheet, TheOrderControlOffersDateAndName) {
  const std::string page = TopPage(HeadOf(2), FolderPieces(1, 2));
  EXPECT_NE(page.find("<select id=\"order\"><option value=\"offset\" selected>offset</option>"),
            std::string::npos);
  for (const std::string option : {"<option value=\"date\">date taken (else modified)</option>",
                                   "<option value=\"name\">original name</option>"}) {
    EXPECT_EQ(Occurrences(page, option), 1u) << option;
  }
  const std::string script = page.substr(page.find("<script>"));
  EXPECT_NE(script.find("\"date\": byPlace(\"data-date-place\")"), std::string::npos);
  EXPECT_NE(script.find("\"name\": byPlace(\"data-name-place\")"), std::string::npos);
}

}  // namespace
