#pragma once

#include <optional>
#include <string>

#include "host/host_files.h"

// What closes an EWF segment file: each segment but the last ends with a
// "next" section, the last with a "done" section. libewf reads a set that
// lacks a segment, or holds one cut short, as media whose chunks fail
// their checksums; the ends tell which segment it is before any is read.
enum class EwfSegmentEnd { kNext, kDone, kCutShort };

EwfSegmentEnd ReadEwfSegmentEnd(HostFiles& host, const std::string& segment);

// The name of the segment after `segment` in EWF's naming (.E01 to .E99,
// then .EAA to .EZZ, then .FAA, ...; lower case alike), if it has one.
std::optional<std::string> NextEwfSegmentName(const std::string& segment);
