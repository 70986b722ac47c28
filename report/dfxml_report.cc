#include "report/dfxml_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/civil_time.h"
#include "common/hex_text.h"
#include "common/markup_text.h"

namespace {

namespace layout = report_layout;

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  AppendLowerHex(out, std::span(bytes, count));
}

void AppendNumber(std::string& out, std::uint64_t value) { out += std::to_string(value); }

// <tag>text</tag> on a line of its own.
void AppendTextLine(std::string& out, std::string_view indent, std::string_view tag,
                    std::string_view text) {
  out += indent;
  out += '<';
  out += tag;
  if (layout::NeedsExactBytes(text)) {
    out += ' ';
    out += layout::kExactBytesAttribute;
    out += "=\"";
    AppendHex(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    out += '"';
  }
  out += '>';
  AppendMarkupText(out, text);
  out += "</";
  out += tag;
  out += ">\n";
}

void AppendNumberLine(std::string& out, std::string_view indent, std::string_view tag,
                      std::uint64_t value) {
  out += indent;
  out += '<';
  out += tag;
  out += '>';
  AppendNumber(out, value);
  out += "</";
  out += tag;
  out += ">\n";
}

void AppendSecondsLine(std::string& out, std::string_view indent, std::string_view tag,
                       double seconds) {
  out += indent;
  out += '<';
  out += tag;
  out += '>';
  out += layout::SecondsText(seconds);
  out += "</";
  out += tag;
  out += ">\n";
}

void AppendByteRun(std::string& out, const ByteRun& run) {
  out += "      <byte_run file_offset=\"";
  AppendNumber(out, run.fileOffset);
  out += "\" img_offset=\"";
  AppendNumber(out, run.imgOffset);
  out += "\" len=\"";
  AppendNumber(out, run.length);
  // DFXML's fill names the byte a run holds instead of image bytes.
  out += run.zeroFill ? "\" fill=\"0\"/>\n" : "\"/>\n";
}

void AppendTimeLine(std::string& out, std::string_view tag, std::int64_t seconds) {
  if (seconds == 0) return;
  AppendTextLine(out, "        ", tag, layout::UtcTimeText(seconds));
}

// The file system record that names the photo, as a fileobject of DFXML's
// own inside the project's element: its path, partition, size, whether it
// was deleted, its address and times, in the schema's order.
void AppendOriginal(std::string& out, const PieceRecord& piece) {
  if (piece.originalsFitting > 1) {
    out += "    <markcard:original_ambiguous records=\"";
    AppendNumber(out, piece.originalsFitting);
    out += "\"/>\n";
  }
  if (!piece.original) return;
  const OriginalFile& original = *piece.original;
  // The file system's name is libtsk's, a word of letters and digits.
  out += "    <markcard:original record=\"";
  out += original.deleted ? "deleted" : "live";
  out += "\" file_system=\"" + original.fileSystem + "\" file_system_offset=\"";
  AppendNumber(out, original.fileSystemOffset);
  if (original.clusterHighBitsLost) out += "\" first_cluster=\"low_16_bits";
  out += "\">\n      <fileobject>\n";
  AppendTextLine(out, "        ", "filename", original.path);
  if (original.partition > 0) AppendNumberLine(out, "        ", "partition", original.partition);
  AppendNumberLine(out, "        ", "filesize", original.size);
  AppendNumberLine(out, "        ", "alloc", original.deleted ? 0 : 1);
  AppendNumberLine(out, "        ", "inode", original.inode);
  AppendTimeLine(out, "mtime", original.mtime);
  AppendTimeLine(out, "atime", original.atime);
  AppendTimeLine(out, "crtime", original.crtime);
  out += "      </fileobject>\n    </markcard:original>\n";
}

}  // namespace

namespace report_layout {

bool TextFromMarkup(std::string_view markup, std::string& text) {
  static constexpr struct {
    std::string_view entity;
    char character;
  } kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''},
  };
  text.clear();
  for (std::size_t at = 0; at < markup.size();) {
    if (markup[at] != '&') {
      text += markup[at++];
      continue;
    }
    bool known = false;
    for (const auto& entry : kEntities) {
      if (markup.substr(at, entry.entity.size()) == entry.entity) {
        text += entry.character;
        at += entry.entity.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

bool NeedsExactBytes(std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return true;
  std::string readBack;
  return !TextFromMarkup(MarkupText(text), readBack) || readBack != text;
}

std::string SecondsText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
  return std::string(digits, result.ptr);
}

std::string UtcTimeText(std::int64_t seconds) {
  const CivilTime time = CivilTimeOf(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute,
                time.second);
  return text;
}

std::optional<std::int64_t> UtcTimeFromText(std::string_view text) {
  // Four-digit years only: the years of every file system's records.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t digits, unsigned* value) {
    const auto result = std::from_chars(text.data() + at, text.data() + at + digits, *value);
    return result.ec == std::errc() && result.ptr == text.data() + at + digits;
  };
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!field(0, 4, &year) || !field(5, 2, &month) || !field(8, 2, &day) || !field(11, 2, &hour) ||
      !field(14, 2, &minute) || !field(17, 2, &second) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds = SecondsOf(CivilTime{year, month, day, hour, minute, second});
  // The 31st of a shorter month, and the like, would not write back the same.
  if (UtcTimeText(seconds) != text) return std::nullopt;
  return seconds;
}

std::string HeadOpening() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dfxml version=\"";
  out += kDfxmlVersion;
  out += "\" xmlns=\"";
  out += kDfxmlNamespace;
  out += "\" xmlns:dc=\"";
  out += kDublinCoreNamespace;
  out += "\" xmlns:markcard=\"";
  out += kReportNamespace;
  out +=
      "\">\n"
      "  <metadata>\n"
      "    <dc:type>Carve Report</dc:type>\n"
      "  </metadata>\n"
      "  <creator";
  return out;
}

}  // namespace report_layout

namespace {

// An attribute of the source element; its value is a format's name or a
// hash in hexadecimal, which need no markup.
void AppendSourceAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

}  // namespace

std::string ReportHead(const RunDescription& run) {
  std::string out = layout::HeadOpening();
  // What shapes the pieces, apart from the command line: its words do not
  // read back unambiguously once joined by spaces.
  if (run.shape) {
    out += " markcard:piece_type=\"" + run.shape->type + "\"";
    out += run.shape->trim ? " markcard:trim=\"yes\"" : " markcard:trim=\"no\"";
    out += run.shape->digests ? " markcard:digests=\"sha256\"" : " markcard:digests=\"none\"";
  }
  out += ">\n";
  AppendTextLine(out, "    ", "program", run.program);
  AppendTextLine(out, "    ", "version", run.version);
  out += "    <execution_environment>\n";
  AppendTextLine(out, "      ", "command_line", run.commandLine);
  AppendTextLine(out, "      ", "start_time", run.startTime);
  out += "    </execution_environment>\n";
  out += "  </creator>\n";
  // source holds only image_filename elements; the size, the image's
  // format and the hashes its acquisition stored go into attributes of the
  // project's own. SOURCE as given comes first, then the files that hold
  // a split or an EWF image, in order.
  out += "  <source markcard:image_size=\"";
  AppendNumber(out, run.sourceSize);
  out += '"';
  if (!run.media.format.empty()) {
    AppendSourceAttribute(out, layout::kImageFormatAttribute, run.media.format);
  }
  for (const AcquisitionHash& hash : run.media.acquisitionHashes) {
    AppendSourceAttribute(out, std::string(layout::kAcquiredHashAttribute) + hash.type, hash.hex);
  }
  if (!run.sampleDigest.empty()) {
    AppendSourceAttribute(out, layout::kSampleDigestAttribute, run.sampleDigest);
  }
  out += ">\n";
  AppendTextLine(out, "    ", "image_filename", run.sourcePath);
  for (const std::string& part : run.media.parts) {
    AppendTextLine(out, "    ", "image_filename", part);
  }
  out += layout::kHeadEnd;
  return out;
}

std::string FileObjectRecord(const PieceRecord& piece) {
  std::string out(layout::kRecordStart);
  AppendTextLine(out, "    ", "filename", piece.filename);
  AppendNumberLine(out, "    ", "filesize", piece.size);
  out += "    <byte_runs>\n";
  for (const ByteRun& run : piece.runs) AppendByteRun(out, run);
  out += "    </byte_runs>\n";
  if (piece.sha256) {
    out += "    <hashdigest type=\"sha256\">";
    AppendHex(out, piece.sha256->data(), piece.sha256->size());
    out += "</hashdigest>\n";
  }
  // The schema takes other namespaces only after the hash digests.
  AppendNumberLine(out, "    ", "markcard:img_offset", piece.imgOffset);
  if (piece.imageLength) AppendNumberLine(out, "    ", "markcard:image_length", *piece.imageLength);
  if (piece.multiPicture) {
    if (piece.multiPicture->sound) {
      out += "    <markcard:multi_picture images=\"";
      AppendNumber(out, piece.multiPicture->images);
      out += "\"/>\n";
    } else {
      out += "    <markcard:multi_picture index=\"unsound\"/>\n";
    }
  }
  if (piece.incomplete) {
    // The reason is one of the rule's own words, never outside text.
    out += "    <markcard:incomplete reason=\"";
    out += piece.incomplete->reason;
    out += "\" offset=\"";
    AppendNumber(out, piece.incomplete->offset);
    if (piece.incomplete->startsLookedForFrom) {
      out += "\" starts_looked_for_from=\"";
      AppendNumber(out, *piece.incomplete->startsLookedForFrom);
    }
    out += "\"/>\n";
  }
  if (!piece.judged.empty()) {
    // One of the rule's own words.
    out += "    <markcard:judged rule=\"";
    out += piece.judged;
    out += "\"/>\n";
  }
  if (piece.replaces) {
    // Piece names are folder numbers and digits: no markup needed.
    out += "    <markcard:reassembled replaces=\"";
    out += *piece.replaces;
    out += "\" cluster_size=\"";
    AppendNumber(out, piece.clusterSize);
    out += "\" cluster_size_from=\"";
    out += piece.clusterSizeFrom;
    out += "\"/>\n";
  }
  if (piece.falseStartsBefore > 0) {
    AppendNumberLine(out, "    ", "markcard:false_starts_before", piece.falseStartsBefore);
  }
  AppendOriginal(out, piece);
  out += layout::kRecordEnd;
  return out;
}

std::string ReportTail(const RunTail& tail) {
  std::string out(layout::kUsageStart);
  AppendSecondsLine(out, "    ", "utime", tail.usage.userSeconds);
  AppendSecondsLine(out, "    ", "stime", tail.usage.systemSeconds);
  AppendNumberLine(out, "    ", "maxrss", tail.usage.maxResidentKiB);
  AppendNumberLine(out, "    ", "minflt", tail.usage.minorFaults);
  AppendNumberLine(out, "    ", "majflt", tail.usage.majorFaults);
  AppendNumberLine(out, "    ", "nswap", tail.usage.swaps);
  AppendNumberLine(out, "    ", "inblock", tail.usage.blockInputs);
  AppendNumberLine(out, "    ", "oublock", tail.usage.blockOutputs);
  AppendSecondsLine(out, "    ", "clocktime", tail.elapsedSeconds);
  out += layout::kUsageEnd;
  AppendNumberLine(out, "  ", "markcard:bytes_read", tail.bytesRead);
  if (tail.falseStarts) AppendNumberLine(out, "  ", "markcard:false_starts", *tail.falseStarts);
  for (const UnreadableRange& range : tail.unreadable) {
    out += "  <markcard:unreadable offset=\"";
    AppendNumber(out, range.offset);
    out += "\" length=\"";
    AppendNumber(out, range.length);
    out += "\"/>\n";
  }
  for (const AmbiguousJoin& join : tail.ambiguousJoins) {
    // Piece names are folder numbers and digits: no markup needed.
    out += "  <markcard:ambiguous_join piece=\"" + join.piece + "\" candidates=\"";
    for (std::size_t at = 0; at < join.candidates.size(); ++at) {
      if (at > 0) out += ' ';
      AppendNumber(out, join.candidates[at]);
    }
    out += "\"/>\n";
  }
  for (const std::string& piece : tail.notSearched) {
    out += "  <markcard:not_searched piece=\"" + piece + "\"/>\n";
  }
  for (const UnjoinedPhoto& photo : tail.unjoined) {
    // The reason is one of the run's own words.
    out += "  <markcard:not_joined piece=\"" + photo.piece + "\" why=\"" + photo.why + "\"/>\n";
  }
  for (const std::vector<std::string>& group : tail.samePhotos) {
    // A photo's name may be its original's, spaces and markup included:
    // one element each, on the one line that the reader takes at a time.
    // Such a name is always UTF-8 without control characters.
    out += "  <markcard:same_photo>";
    for (const std::string& piece : group) {
      out += "<markcard:piece>";
      AppendMarkupText(out, piece);
      out += "</markcard:piece>";
    }
    out += "</markcard:same_photo>\n";
  }
  if (tail.passEnded) out += "  <markcard:pass_ended/>\n";
  if (tail.resumeCount > 0) {
    out += "  <markcard:resumed count=\"";
    AppendNumber(out, tail.resumeCount);
    out += "\" from=\"";
    AppendNumber(out, tail.resumedFrom);
    out += "\"/>\n";
  }
  if (!tail.resumedSource.empty()) {
    AppendTextLine(out, "  ", "markcard:resumed_source", tail.resumedSource);
  }
  out += tail.end == RunEnd::kFinished ? "  <markcard:run_end>finished</markcard:run_end>\n"
                                       : "  <markcard:run_end>stopped</markcard:run_end>\n";
  out += layout::kDocumentEnd;
  return out;
}
