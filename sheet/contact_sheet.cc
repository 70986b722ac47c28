#include "sheet/contact_sheet.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "common/byte_count.h"
#include "common/markup_text.h"
#include "common/piece_folders.h"
#include "sheet/contact_sheet_text.h"
#include "sheet/original_path.h"
#include "sheet/piece_date.h"
#include "sheet/piece_order.h"

namespace {

// The page's style, sheet/contact_sheet.css: thumbnails in a grid of
// fixed-height cells, so that a lazy picture off screen takes its place
// without being loaded.
constexpr std::string_view kStyle = page_text::kStyle;

// The page's script, sheet/contact_sheet.js. It marks each piece as the
// browser could show it or not, and counts those it could not. Every piece
// is judged, not only the ones on screen: a second Image per piece loads its
// picture (the thumbnail, where it has one), a few at a time. A picture the
// browser can show no row of fails to load, or loads with no width; one it
// shows even the top rows of, as an image that breaks off, loads with its
// size. Then the three controls: hide the pieces that cannot be shown, show
// only the pieces of one word (also asked for by the address, as in
// index.html#show=incomplete), and order by offset, size, date or original
// name (also asked for by the address: index.html#show=whole&order=date);
// beside them, how many pieces the choices leave shown. The pieces are
// written in the order of their offsets, the first choice. Offsets and
// sizes are compared as digit strings, since 64-bit numbers do not fit a
// JavaScript number exactly; dates and names not at all: each piece
// carries its place in those orders (sheet/piece_order.h), so that no text
// from the medium reaches the script.
constexpr std::string_view kScript = page_text::kScript;

// The policy in the page allows the script by its SHA-256, which the build
// takes of kScript (cmake/page_text.cmake): "sha256-" and its base64.
constexpr std::string_view kScriptHash = page_text::kScriptHash;

// The page may load its own piece files and nothing else: no network, no
// font, no frame, no form. Navigation by its links is not a load.
void AppendPolicy(std::string& out) {
  out += "default-src 'none'; img-src 'self' file:; style-src 'unsafe-inline'; script-src '";
  out += kScriptHash;
  out += "'; base-uri 'none'; form-action 'none'";
}

void AppendDecimal(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void AppendHex(std::string& out, std::uint64_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[16];
  int count = 0;
  do {
    digits[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "0x";
  while (count > 0) out += digits[--count];
}

// "20480 bytes (20.5 kB)": the exact count, and beside it, once it passes
// 1000, the size in the decimal units of markcard's summary.
void AppendByteCount(std::string& out, std::uint64_t bytes) {
  AppendDecimal(out, bytes);
  out += bytes == 1 ? " byte" : " bytes";
  if (bytes < 1000) return;
  out += " (";
  out += HumanBytes(bytes);
  out += ')';
}

// A relative path as a URL in an attribute: every byte but letters, digits,
// and - . _ ~ / percent-encoded, so that a name with # ? % or a space still
// names its file.
void AppendPathUrl(std::string& out, std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  AppendMarkupText(out, url);
}

// Where a page lies: the top page in the output folder itself, a folder's
// page one level down. Every link is built from the output folder through
// ToTop().
struct PagePlace {
  bool isTop = false;
  std::uint32_t folderNumber = 1;

  std::string_view ToTop() const { return isTop ? "" : "../"; }

  // A piece's file from this page. On a folder's own page its pieces lie
  // beside it; any other file is reached through the output folder.
  std::string PieceUrl(std::string_view filename) const {
    if (!isTop) {
      const std::string ownFolder = PieceFolderName(folderNumber) + "/";
      if (filename.starts_with(ownFolder)) return std::string(filename.substr(ownFolder.size()));
    }
    return std::string(ToTop()) + std::string(filename);
  }
};

void AppendLink(std::string& out, const std::string& url, std::string_view text) {
  out += "<a href=\"";
  AppendPathUrl(out, url);
  out += "\">";
  AppendMarkupText(out, text);
  out += "</a>";
}

void AppendDocumentHead(std::string& out, const SheetHead& head, const PagePlace& place) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  AppendPolicy(out);
  out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  if (!place.isTop) {
    out += "Folder ";
    out += PieceFolderName(place.folderNumber);
    out += " \xE2\x80\x94 ";  // an em dash
  }
  out += "Pieces of ";
  AppendMarkupText(out, head.run.sourcePath);
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n";
}

void AppendRunFacts(std::string& out, const SheetHead& head, const PagePlace& place) {
  out += "<h1>Pieces of <code>";
  AppendMarkupText(out, head.run.sourcePath);
  out += "</code></h1>\n<dl class=\"run\">\n<dt>Source</dt><dd><code>";
  AppendMarkupText(out, head.run.sourcePath);
  out += "</code>, ";
  AppendByteCount(out, head.run.sourceSize);
  // Only the first page is written once the run knows all its pieces.
  if (place.isTop) {
    out += "</dd>\n<dt>Pieces</dt><dd>";
    AppendDecimal(out, head.PieceCount());
    out += " in ";
    AppendDecimal(out, head.FolderCount());
    out += head.FolderCount() == 1 ? " folder" : " folders";
  }
  out += "</dd>\n<dt>Started</dt><dd><time datetime=\"";
  AppendMarkupText(out, head.run.startTime);
  out += "\">";
  AppendMarkupText(out, head.run.startTime);
  out += "</time></dd>\n<dt>Made by</dt><dd><code>";
  AppendMarkupText(out, head.run.commandLine);
  out += "</code> (";
  AppendMarkupText(out, head.run.program);
  out += ' ';
  AppendMarkupText(out, head.run.version);
  out += ")</dd>\n<dt>Report</dt><dd>";
  AppendLink(out, std::string(place.ToTop()) + "report.xml", "report.xml");
  out += "</dd>\n</dl>\n";
}

// Every folder with its count. The list grows with the number of folders,
// not of pieces: 200 entries for a card of 100,000.
void AppendFolderIndex(std::string& out, const SheetHead& head, const PagePlace& place) {
  out += "<nav class=\"folders\" aria-label=\"Folders\">\n<h2>Folders</h2>\n";
  const std::uint32_t folderCount = head.FolderCount();
  if (folderCount == 0) {
    out += "<p>No pieces were found.</p>\n</nav>\n";
    return;
  }
  out += "<ol>\n";
  for (std::uint32_t number = 1; number <= folderCount; ++number) {
    const bool current = !place.isTop && number == place.folderNumber;
    out += current ? "<li aria-current=\"page\">" : "<li>";
    AppendLink(out, std::string(place.ToTop()) + FolderPagePath(number), PieceFolderName(number));
    out += " (";
    AppendDecimal(out, head.PiecesInFolder(number));
    out += ")</li>\n";
  }
  out += "</ol>\n</nav>\n";
}

void AppendPager(std::string& out, const SheetHead& head, const PagePlace& place) {
  out += "<nav class=\"pager\" aria-label=\"Pages\">";
  if (!place.isTop) AppendLink(out, "../index.html", "first page");
  if (place.folderNumber > 1) {
    out += "<span>previous: ";
    const std::uint32_t previous = place.folderNumber - 1;
    AppendLink(out, std::string(place.ToTop()) + FolderPagePath(previous),
               PieceFolderName(previous));
    out += "</span>";
  }
  if (place.folderNumber < head.FolderCount()) {
    out += "<span>next: ";
    const std::uint32_t next = place.folderNumber + 1;
    AppendLink(out, std::string(place.ToTop()) + FolderPagePath(next), PieceFolderName(next));
    out += "</span>";
  }
  out += "</nav>\n";
}

// How many of a page's pieces carry each word, for the filter's choices.
struct StateCounts {
  std::size_t whole = 0;
  std::size_t joined = 0;
  std::size_t incomplete = 0;
};

StateCounts CountStates(std::span<const PieceRecord> pieces) {
  StateCounts counts;
  for (const PieceRecord& piece : pieces) {
    const std::string_view state = PieceState(piece);
    ++(state == "whole" ? counts.whole : state == "joined" ? counts.joined : counts.incomplete);
  }
  return counts;
}

void AppendStateOption(std::string& out, std::string_view state, std::size_t count) {
  out += "<option value=\"";
  out += state;
  out += "\">";
  out += state;
  out += " (";
  AppendDecimal(out, count);
  out += ")</option>";
}

// Hidden until the script shows them: without script they could do nothing.
void AppendControls(std::string& out, std::span<const PieceRecord> pieces) {
  out +=
      "<div id=\"controls\" class=\"controls\" hidden>\n"
      "<span id=\"verdict\"><span id=\"undecoded-count\">0</span> of ";
  AppendDecimal(out, pieces.size());
  out +=
      " pieces on this page cannot be shown<span id=\"judging\"> (judged "
      "<span id=\"judged-count\">0</span> so far)</span></span>\n"
      "<span>showing <span id=\"shown-count\">";
  AppendDecimal(out, pieces.size());
  out +=
      "</span></span>\n"
      "<label><input type=\"checkbox\" id=\"hide-undecoded\"> Hide the pieces that cannot be "
      "shown</label>\n"
      "<label>Show <select id=\"show\"><option value=\"all\" selected>all (";
  AppendDecimal(out, pieces.size());
  out += ")</option>";
  const StateCounts counts = CountStates(pieces);
  AppendStateOption(out, "whole", counts.whole);
  AppendStateOption(out, "joined", counts.joined);
  AppendStateOption(out, "incomplete", counts.incomplete);
  out +=
      "</select></label>\n"
      "<label>Order by <select id=\"order\">"
      "<option value=\"offset\" selected>offset</option>"
      "<option value=\"size-down\">size, largest first</option>"
      "<option value=\"size-up\">size, smallest first</option>"
      "<option value=\"date\">date taken (else modified)</option>"
      "<option value=\"name\">original name</option>"
      "</select></label>\n</div>\n"
      "<noscript><p>With JavaScript the page marks the pieces the browser cannot "
      "show.</p></noscript>\n";
}

// The file system record that names a photo: its name, its folder, and
// whether it was deleted; or how many records fit where more than one does.
void AppendOriginal(std::string& out, const PieceRecord& piece) {
  if (!piece.original) {
    if (piece.originalsFitting > 1) {
      out += "<div class=\"original unknown\">";
      AppendDecimal(out, piece.originalsFitting);
      out += " file records fit, none names it</div>\n";
    }
    return;
  }
  const OriginalPath path = SplitOriginalPath(piece.original->path);
  out += "<div class=\"original\">";
  out += piece.original->deleted ? "the deleted file " : "the file ";
  out += "<span class=\"original-name\">";
  AppendMarkupText(out, path.name);
  out += "</span> in <code>";
  AppendMarkupText(out, path.folder);
  out += "</code></div>\n";
}

// The other pieces that hold the same photo, each a link to its file.
void AppendSamePhoto(std::string& out, const PieceRecord& piece, const SheetHead& head,
                     const PagePlace& place) {
  if (head.samePhotos == nullptr) return;
  // A caption names a few; the report's tail names them all.
  constexpr std::size_t kMostNamed = 5;
  const SamePhotoMarks::Others others = head.samePhotos->OthersOf(piece.filename, kMostNamed);
  if (others.named.empty()) return;
  out += "<div class=\"same-photo\">the same photo as ";
  for (std::size_t at = 0; at < others.named.size(); ++at) {
    if (at > 0) out += ", ";
    AppendLink(out, place.PieceUrl(others.named[at]), others.named[at]);
  }
  if (others.more > 0) {
    out += " and ";
    AppendDecimal(out, others.more);
    out += " more";
  }
  out += "</div>\n";
}

// "taken 2020-01-24 23:11:53" in the camera's time, or "modified
// 2020-01-24 23:11:53 UTC".
void AppendDate(std::string& out, const PieceDate& date) {
  if (!date.Known()) return;
  const bool utc = date.kind == "modified";
  // The machine's form: "2020-01-24T23:11:53", Z where it is UTC.
  std::string machine = date.text;
  if (machine.size() > 10 && machine[10] == ' ') machine[10] = 'T';
  if (utc) machine += 'Z';
  out += "<div class=\"date\">";
  out += date.kind;
  out += " <time datetime=\"";
  AppendMarkupText(out, machine);
  out += "\">";
  AppendMarkupText(out, date.text);
  if (utc) out += " UTC";
  out += "</time></div>\n";
}

// A piece's places in the orders its page's script can show.
struct OrderPlaces {
  std::size_t date = 0;
  std::size_t name = 0;
};

void AppendPiece(std::string& out, const PieceRecord& piece, const PieceLook& look,
                 const PieceDate& date, OrderPlaces places, const SheetHead& head,
                 const PagePlace& place) {
  const std::string_view thumbnail = look.thumbnail;
  const std::string url = place.PieceUrl(piece.filename);
  const std::string_view state = PieceState(piece);
  out += "<figure class=\"piece\" data-state=\"";
  out += state;
  out += '"';
  if (piece.incomplete) {
    out += " data-incomplete=\"";
    AppendMarkupText(out, piece.incomplete->reason);
    out += '"';
  } else if (piece.replaces) {
    out += " data-fragments=\"";
    AppendDecimal(out, piece.runs.size());
    out += '"';
  }
  out += " data-offset=\"";
  AppendDecimal(out, piece.imgOffset);
  out += "\" data-size=\"";
  AppendDecimal(out, piece.size);
  if (piece.imageLength) {
    out += "\" data-image-length=\"";
    AppendDecimal(out, *piece.imageLength);
  }
  out += "\" data-date-place=\"";
  AppendDecimal(out, places.date);
  out += "\" data-name-place=\"";
  AppendDecimal(out, places.name);
  out += "\">\n<a href=\"";
  AppendPathUrl(out, url);
  out += "\"><img loading=\"lazy\" decoding=\"async\" src=\"";
  AppendPathUrl(out, thumbnail.empty() ? url : place.PieceUrl(thumbnail));
  out += "\" alt=\"\"></a>\n<figcaption>\n<div class=\"state\">";
  out += state;
  out += "</div>\n<div class=\"name\">";
  AppendLink(out, url, piece.filename);
  out += "</div>\n";
  AppendOriginal(out, piece);
  AppendSamePhoto(out, piece, head, place);
  AppendDate(out, date);
  out += "<div>at ";
  AppendDecimal(out, piece.imgOffset);
  out += " (";
  AppendHex(out, piece.imgOffset);
  out += ")</div>\n<div>piece ";
  AppendByteCount(out, piece.size);
  if (piece.replaces) {
    out += ", reassembled from ";
    AppendDecimal(out, piece.runs.size());
    out += " fragments";
    if (piece.joinedFrom == JoinSource::kFileSystemRecord) {
      out += " that its file system record maps";
    } else if (piece.joinedFrom == JoinSource::kBlockLists) {
      out += " that its deleted file's block lists name";
    }
  }
  out += "</div>\n<div>image ";
  if (piece.imageLength) {
    AppendByteCount(out, *piece.imageLength);
  } else if (piece.incomplete) {
    out += "<span class=\"unknown\">breaks off: ";
    AppendMarkupText(out, piece.incomplete->reason);
    out += "</span>";
  } else {
    out += "<span class=\"unknown\">end unknown</span>";
  }
  out += "</div>\n<div class=\"verdict\"></div>\n</figcaption>\n</figure>\n";
}

std::string Page(const SheetHead& head, const PagePlace& place, std::span<const PieceRecord> pieces,
                 PieceLooks looks) {
  std::string out;
  // Most of a page is its pieces, each well under 1 KiB of markup.
  out.reserve(8192 + pieces.size() * 1000);
  AppendDocumentHead(out, head, place);
  out += "<body>\n<header>\n";
  AppendRunFacts(out, head, place);
  if (place.isTop) AppendFolderIndex(out, head, place);
  out += "</header>\n<main>\n";
  if (head.FolderCount() > 0 || !pieces.empty()) {
    out += "<h2>Folder ";
    out += PieceFolderName(place.folderNumber);
    out += ": ";
    AppendDecimal(out, pieces.size());
    out += pieces.size() == 1 ? " piece" : " pieces";
    out += "</h2>\n";
    AppendPager(out, head, place);
    AppendControls(out, pieces);
  }
  out += "<div id=\"pieces\" data-show=\"all\">\n";
  const PieceLook none;
  const auto lookOf = [&](std::size_t i) -> const PieceLook& {
    return i < looks.size() ? looks[i] : none;
  };
  std::vector<PieceDate> dates;
  dates.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) dates.push_back(DateOf(pieces[i], lookOf(i)));
  const std::vector<std::size_t> datePlaces = DatePlaces(pieces, dates);
  const std::vector<std::size_t> namePlaces = NamePlaces(pieces);
  for (const std::size_t i : OffsetOrder(pieces)) {
    AppendPiece(out, pieces[i], lookOf(i), dates[i], OrderPlaces{datePlaces[i], namePlaces[i]},
                head, place);
  }
  out += "</div>\n</main>\n<script>";
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::uint64_t SheetHead::PieceCount() const {
  std::uint64_t count = 0;
  for (const std::uint64_t inFolder : piecesInFolders) count += inFolder;
  return count;
}

std::uint32_t SheetHead::FolderCount() const {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(piecesInFolders.size(), std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t SheetHead::PiecesInFolder(std::uint32_t folderNumber) const {
  if (folderNumber == 0 || folderNumber > FolderCount()) return 0;
  return piecesInFolders[folderNumber - 1];
}

std::string_view PieceState(const PieceRecord& piece) {
  if (piece.replaces) return "joined";
  if (piece.imageLength && !piece.incomplete) return "whole";
  return "incomplete";
}

std::string FolderPagePath(std::uint32_t folderNumber) {
  return PieceFolderName(folderNumber) + "/index.html";
}

std::string FolderPage(const SheetHead& head, std::uint32_t folderNumber,
                       std::span<const PieceRecord> pieces, PieceLooks looks) {
  return Page(head, PagePlace{.isTop = false, .folderNumber = folderNumber}, pieces, looks);
}

std::string TopPage(const SheetHead& head, std::span<const PieceRecord> firstFolderPieces,
                    PieceLooks looks) {
  return Page(head, PagePlace{.isTop = true, .folderNumber = 1}, firstFolderPieces, looks);
}
