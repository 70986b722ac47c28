#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/piece_record.h"
#include "host/host_process.h"

// markcard's report is a DFXML document that doubles as the run's journal:
// the head goes out before the first piece, one fileobject per finished
// piece is appended and flushed, and the tail closes the document at the
// end. Each part has one fixed layout (one element per line, fixed order),
// so that ReportJournalReader can take an interrupted report apart exactly.

// The DFXML namespace is the document's default one; what DFXML has no
// element for goes into a namespace of the project's own, where the schema
// allows other namespaces.
inline constexpr std::string_view kDfxmlNamespace =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kReportNamespace = "urn:x-jpegcarve:markcard:1";
// The schema release the document follows.
inline constexpr std::string_view kDfxmlVersion = "2.0.0-beta.0";

enum class RunEnd { kFinished, kStopped };

// A photo left incomplete because more than one continuation of it proved:
// its piece, and where each of those continuations starts in the source.
struct AmbiguousJoin {
  std::string piece;
  std::vector<std::uint64_t> candidates;

  friend bool operator==(const AmbiguousJoin&, const AmbiguousJoin&) = default;
};

// A photo that the search for the rest of broken photos took and left
// incomplete, fully searched: its piece, and why no join was made, one of
// "coding-not-followed" (a progressive, arithmetic or other coding that the
// decoder does not follow), "no-continuation" (no run of clusters continued
// its coded data to its end) and "none-proven" (runs did, but libjpeg or
// the seam refused each join).
struct UnjoinedPhoto {
  std::string piece;
  std::string why;

  friend bool operator==(const UnjoinedPhoto&, const UnjoinedPhoto&) = default;
};

// What the report's tail says of the whole run.
struct RunTail {
  std::uint64_t bytesRead = 0;
  double elapsedSeconds = 0;  // wall clock
  ProcessUsage usage;         // what the host counted of the process
  std::vector<UnreadableRange> unreadable;
  std::uint32_t resumeCount = 0;  // 0 for a run that went through in one go
  // Where the resumed run went on: the bytes that earlier runs read, and
  // that bytesRead leaves out.
  std::uint64_t resumedFrom = 0;
  // SOURCE as the resumed run named it, where that was another name for
  // the source the report's head names.
  std::string resumedSource;
  // --type=jpeg: the starts passed over as no image.
  std::optional<std::uint64_t> falseStarts;
  std::vector<AmbiguousJoin> ambiguousJoins;
  // The incomplete photos whose search had to leave continuations out (too
  // many at once): a resumed run searches them again.
  std::vector<std::string> notSearched;
  std::vector<UnjoinedPhoto> unjoined;
  // A stopped run whose pass had read the whole source: a resumed run goes
  // on with the search alone.
  bool passEnded = false;
  // The pieces in DIR that hold the same photo, each group the complete
  // photos of one SHA-256 digest: its pieces sorted by name, the groups in
  // the order of their first pieces. Empty without digests.
  std::vector<std::vector<std::string>> samePhotos;
  RunEnd end = RunEnd::kFinished;

  friend bool operator==(const RunTail&, const RunTail&) = default;
};

// The XML declaration, the dfxml start tag, metadata, creator and source.
std::string ReportHead(const RunDescription& run);

// One fileobject element for a finished piece, ending with a line feed.
std::string FileObjectRecord(const PieceRecord& piece);

// rusage, the project's own elements on the run, and the dfxml end tag.
std::string ReportTail(const RunTail& tail);

// The layout the reader shares with the writer.
namespace report_layout {

// Every text element holds its text through AppendMarkupText. Where that
// text would not read back as the same bytes (bytes that are not UTF-8 and
// control characters become \xNN; an XML reader turns CR into LF), the
// element also carries this attribute with the exact bytes in lower-case
// hexadecimal, so that a resumed run gets back the very source path.
inline constexpr std::string_view kExactBytesAttribute = "markcard:bytes_hex";

// The text that an XML reader gets from the markup AppendMarkupText makes:
// the five entities it writes become their characters again. False when the
// markup holds any other entity or a bare '&'.
bool TextFromMarkup(std::string_view markup, std::string& text);

// True when `text` needs kExactBytesAttribute beside its markup.
bool NeedsExactBytes(std::string_view text);

// Seconds with six decimals, the resolution getrusage gives. A value that is
// not a finite count of seconds (a clock that went back) is written as 0, so
// that the document still holds a number.
std::string SecondsText(double seconds);

// The source element's attributes beside the size: the format of an
// evidence image ("split", "ewf") and, per hash type, the hash stored at
// its acquisition (markcard:acquired_md5="...").
inline constexpr std::string_view kImageFormatAttribute = "markcard:image_format";
inline constexpr std::string_view kAcquiredHashAttribute = "markcard:acquired_";
inline constexpr std::string_view kSampleDigestAttribute = "markcard:sampled_sha256";

inline constexpr std::string_view kHeadEnd = "  </source>\n";
inline constexpr std::string_view kRecordStart = "  <fileobject>\n";
inline constexpr std::string_view kRecordEnd = "  </fileobject>\n";
inline constexpr std::string_view kUsageStart = "  <rusage>\n";
inline constexpr std::string_view kUsageEnd = "  </rusage>\n";
inline constexpr std::string_view kDocumentEnd = "</dfxml>\n";

// A time as DFXML writes one, to the second in UTC: 1579907513 as
// "2020-01-24T23:11:53Z"; and back, nothing where the text is not one the
// writer writes.
std::string UtcTimeText(std::int64_t seconds);
std::optional<std::int64_t> UtcTimeFromText(std::string_view text);

// The head's first lines, the same in every report: what tells a markcard
// report from any other file.
std::string HeadOpening();

}  // namespace report_layout
