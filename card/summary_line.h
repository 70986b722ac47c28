#pragma once

#include <cstdint>
#include <string>

// What the line at the end of a run counts.
struct RunSummary {
  // --type=jpeg counts photos, a reassembled one once (not beside the piece
  // it replaced); --type=jfif counts pieces and their images.
  bool photos = true;
  bool trim = false;
  std::uint64_t pieces = 0;  // the pieces made, the reassembled ones among them
  std::uint64_t reassembled = 0;
  std::uint64_t incomplete = 0;
  std::uint64_t notFullySearched = 0;
  std::uint64_t falseStarts = 0;
  std::uint64_t pieceBytes = 0;  // written to the piece files
  std::uint64_t imageBytes = 0;  // of them, up to each image's end
  std::uint64_t piecesWithoutEnd = 0;
  std::uint64_t bytesRead = 0;  // by this run, its second read included
  double seconds = 0;
  // A resumed run: the bytes earlier runs read.
  bool resumed = false;
  std::uint64_t resumedFrom = 0;
  std::uint64_t unreadableBytes = 0;
  std::string reportPath;  // as the user named it
};

// "markcard: 9 photos (1 reassembled), 120 false starts passed over, 20.2 MB
// written; 165.0 MB read in 0.4 s (432.9 MB/s); report in 'card/report.xml'",
// with its line feed.
std::string SummaryLine(const RunSummary& run);
