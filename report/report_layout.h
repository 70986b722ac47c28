#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The layout of markcard's report that its writer and its reader share:
// the document's namespaces, the lines that open and close its parts, and
// the way text, seconds and times are written.

// The DFXML namespace is the document's default one; what DFXML has no
// element for goes into a namespace of the project's own, where the schema
// allows other namespaces.
inline constexpr std::string_view kDfxmlNamespace =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kReportNamespace = "urn:x-jpegcarve:markcard:1";
// The schema release the document follows.
inline constexpr std::string_view kDfxmlVersion = "2.0.0-beta.0";

// The layout the reader shares with the writer.
namespace report_layout {

// An element as the report holds it, each on a line of its own: its name
// and the names of its attributes, in the order they are written.
struct Element {
  std::string_view name;
  std::array<std::string_view, 4> attributes{};
};

// Every text element holds its text through AppendMarkupText. Where that
// text would not read back as the same bytes (bytes that are not UTF-8 and
// control characters become \xNN; an XML reader turns CR into LF), the
// element also carries this attribute with the exact bytes in lower-case
// hexadecimal, so that a resumed run gets back the very source path.
inline constexpr std::string_view kExactBytesAttribute = "markcard:bytes_hex";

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
