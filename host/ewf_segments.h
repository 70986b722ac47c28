#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/file_reading.h"

// How a segment file of an EWF image closes. A segment is a file header
// and a chain of sections, each header naming where the next one starts;
// each segment but the last ends with a "next" section, the last with a
// "done" section. libewf reads a set that lacks a segment, holds one cut
// short, or whose chain breaks, as media with chunks missing, or with no
// media at all, so the chain is walked before libewf is trusted.
enum class EwfSegmentEnd {
  kNext,
  kDone,
  kCutShort,  // the file ends before the chain does
  kDamaged,   // a header fails its checksum, or the chain goes back
};

struct EwfSegmentWalk {
  EwfSegmentEnd end = EwfSegmentEnd::kCutShort;
  // Where in the file the header that broke the chain starts.
  std::uint64_t damagedAt = 0;
  // The segment's own number, from its file header (1 for .E01).
  std::uint32_t number = 0;
  // The chunks its "table" sections list ("table2" repeats them).
  std::uint64_t chunks = 0;
};

EwfSegmentWalk WalkEwfSegment(FileReading& host, const std::string& segment);

// The name of the segment after `segment` in EWF's naming (.E01 to .E99,
// then .EAA to .EZZ, then .FAA, ...; lower case alike), if it has one.
std::optional<std::string> NextEwfSegmentName(const std::string& segment);
