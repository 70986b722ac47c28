#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/piece_record.h"
#include "host/host_process.h"
#include "report/report_layout.h"

// markcard's report is a DFXML document that doubles as the run's journal:
// the head goes out before the first piece, one fileobject per finished
// piece is appended and flushed, and the tail closes the document at the
// end. Each part has one fixed layout (one element per line, fixed order),
// so that ReportJournalReader can take an interrupted report apart exactly.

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
// its coded data to its end), "none-proven" (runs did, but libjpeg or
// the seam refused each join) and "too-many-fragments" (its fragments
// reached the most a photo is joined from, coded data still to go).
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
