#include "report/dfxml_report.h"

#include "common/markup_text.h"
#include "report/element_writer.h"
#include "report/record_layout.h"

namespace {

namespace layout = report_layout;

void AppendNumber(std::string& out, std::uint64_t value) { out += std::to_string(value); }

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
    out += " markcard:piece_type=\"";
    out += PieceTypeWord(run.shape->type);
    out += '"';
    out += run.shape->trim ? " markcard:trim=\"yes\"" : " markcard:trim=\"no\"";
    out += run.shape->digests ? " markcard:digests=\"sha256\"" : " markcard:digests=\"none\"";
    // Written only for the photos in their original folders: a report of
    // the numbered layout reads as one from before the choice.
    if (run.shape->layout == PieceLayout::kFolders) out += " markcard:layout=\"folders\"";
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
  std::string out;
  AppendPieceRecord(out, piece);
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
