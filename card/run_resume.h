#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "card/output_folder.h"
#include "card/reported_pieces.h"
#include "card/same_photos.h"
#include "common/card_failure.h"
#include "common/piece_record.h"
#include "common/text_file.h"
#include "host/held_folders.h"
#include "report/dfxml_report.h"

// Where an interrupted run goes on, as its report tells it.
struct ResumePoint {
  // False when the report's head never got written whole: no piece can
  // exist yet, and the run starts again from the beginning.
  bool headComplete = false;
  // The run ended in order already; there is nothing to go on with.
  bool finished = false;
  bool finishedWithUnreadable = false;
  // The report's bytes that stay: the head and every complete record.
  std::uint64_t keptLength = 0;
  // The source offset where reading goes on: no start between the last
  // reported piece's start plus 1024 and here can begin a piece, so the
  // first start from here on begins the next one.
  std::uint64_t readFrom = 0;
  // What the reported pieces come to, as the run counted them: the
  // digests of its complete photos, which pieces of this run may hold
  // again, and what a search for the rest of those still incomplete starts
  // from.
  ReportedPieces reported;
  // The pieces that joined photos replaced, sorted: a run killed between a
  // join's record and the removal of the piece it replaced left that file.
  std::vector<std::string> replaced;
  // A run that ended with photos its search left not fully searched goes on
  // with the search of those alone (and keeps the joins it left ambiguous).
  std::vector<std::string> searchOnly;
  std::vector<AmbiguousJoin> ambiguousJoins;
  std::vector<UnjoinedPhoto> unjoined;
  // Where the pass went on after the last reported piece (PassGoesOnFrom):
  // --type=jpeg goes on from there.
  std::uint64_t piecesEnd = 0;
  // A run stopped after its pass had read the whole source: the resumed
  // run goes on with the search alone, from the counts of the stopped
  // run's end (every false start and unreadable range of the pass).
  bool passEnded = false;
  std::uint64_t falseStartsOfPass = 0;
  std::vector<UnreadableRange> unreadableOfPass;
  // The unreadable runs inside the reported pieces.
  std::vector<UnreadableRange> unreadable;
  // The number of the folder of the last reported piece (1 when none), and
  // the names the report gives in it.
  std::uint32_t lastFolder = 1;
  std::vector<std::string> namesInLastFolder;
  // Where the run puts its photos, as its report's head gives it, and the
  // names relative to DIR that the report gives photos in their original
  // folders (--layout=folders), sorted.
  PieceLayout layout = PieceLayout::kNumbered;
  std::vector<std::string> namesInOriginalFolders;
  // The name the report knows the source by, where this run names the same
  // source otherwise; empty where the names agree.
  std::string renamedFrom;
};

// Opens the report of the run in `output`, which is held, as `report`,
// reads it, and checks that it is a run of `source`, of `sourceSize` bytes
// and of the bytes `sampleDigest` tells (SampleDigest; by its name where
// the report or this run cannot tell them).
// The report stays open: the run cuts and goes on writing the very file it
// read.
CardResult ReadResumePoint(HeldFolders& host, const OutputFolder& output, TextFile& report,
                           const std::string& source, std::uint64_t sourceSize,
                           const std::string& sampleDigest, ResumePoint* point);

