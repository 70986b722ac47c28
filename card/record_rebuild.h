#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/file_system_records.h"
#include "card/source_bytes.h"

// A photo that broke off in the pass comes back from its file system
// record, where the record still maps the file's data: a live file's FAT
// chain, extents or block pointers, an NTFS file's data runs (deleted too,
// while its MFT record stands). The record's runs are taken only on proof
// that they hold the whole image and nothing else: read in the file's
// order and cut to the record's size, the JPEG walk ends exactly at that
// size, and libjpeg decodes every scan with no warning. So a progressive
// photo, which the search for continuations cannot join, comes back too.

// The runs of the one record whose first data byte is `start`, where it
// maps its data in more than one run, the first at `start`. Empty where no
// record starts there, where two or more do (a file and its copy, two file
// systems' records of the same bytes: neither is sure), or where the one
// that does lies in one run or tells no runs. `records.records` must be
// sorted by first byte (RecordMatch keeps them so).
std::vector<SourceRun> RecordRunsAt(const FileSystemRecords& records, std::uint64_t start);

// Reads the runs in order from `source` and proves that they hold one
// whole JPEG image, to its last byte: the walk ends (FF D9) exactly where
// the runs do, and libjpeg decodes the image whole without a warning. A
// read that fails is no proof. Memory: a chunk of the bytes at a time, and
// what libjpeg takes (see JpegDecodesWholeWithoutWarning).
bool RunsHoldWholeImage(SourceBytes& source, std::span<const SourceRun> runs);

// The runs cut where the JPEG image they begin with ends, as a file's
// blocks are cut by its size: where the walk ends (FF D9) in their last
// `slack` bytes and the runs so cut hold the image whole
// (RunsHoldWholeImage). Empty otherwise.
std::vector<SourceRun> RunsCutToWholeImage(SourceBytes& source, std::span<const SourceRun> runs,
                                           std::uint64_t slack);
