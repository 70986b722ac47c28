/*
 * Keeps the records of files in flat shared arrays and chooses among them. A record holds only
 * offsets: its path is a slice of one string, and the runs of a split file are a slice of one run
 * vector, found through a list number. Runs attach to the record added last, so they must be added
 * before the next record. Two free functions pick the one record that speaks for a photo and
 * gather the distinct cluster grids.
 */
#include "card/file_system_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

bool FileSystemRecords::Add(FileSystemRecord record, std::string_view parent,
                            std::string_view name) {
  const std::size_t length = parent.size() + name.size();
  // Tested before anything is appended, so a refused record leaves the paths and records as they
  // were.
  if (paths.size() > std::numeric_limits<std::uint32_t>::max() - length) return false;
  record.pathStart = static_cast<std::uint32_t>(paths.size());
  record.pathLength = static_cast<std::uint32_t>(length);
  paths.append(parent);
  paths.append(name);
  records.push_back(record);
  return true;
}

std::span<const SourceRun> FileSystemRecords::RunsOf(const FileSystemRecord& record) const {
  // List k ends at runListEnds[k], and the leading 0 gives list 1 its start. With ends {0, 3, 5},
  // list 2 is runs[3] and runs[4].
  if (record.runList == 0 || record.runList >= runListEnds.size()) return {};
  const std::uint32_t first = runListEnds[record.runList - 1];
  const std::uint32_t end = runListEnds[record.runList];
  return std::span(runs).subspan(first, end - first);
}

bool FileSystemRecords::AddRunsOfLast(std::span<const SourceRun> fileRuns) {
  constexpr std::size_t kMostOffset = std::numeric_limits<std::uint32_t>::max();
  if (records.empty() || fileRuns.size() < 2 || runs.size() > kMostOffset - fileRuns.size() ||
      runListEnds.size() >= kMostOffset) {
    return false;
  }
  runs.insert(runs.end(), fileRuns.begin(), fileRuns.end());
  runListEnds.push_back(static_cast<std::uint32_t>(runs.size()));
  records.back().runList = static_cast<std::uint32_t>(runListEnds.size() - 1);
  return true;
}

const FileSystemRecord* TellingRecord(std::span<const FileSystemRecord> fitting) {
  // A lone record tells even when deleted; several deleted ones without a live one give null.
  if (fitting.size() == 1) return &fitting.front();
  const FileSystemRecord* live = nullptr;
  for (const FileSystemRecord& record : fitting) {
    if (record.deleted) continue;
    if (live != nullptr) return nullptr;
    live = &record;
  }
  return live;
}

std::vector<ClusterGeometry> SourceClusterGeometries(std::span<const FileSystemFound> fileSystems,
                                                     SourceBytes& source) {
  std::vector<ClusterGeometry> told;
  for (const FileSystemFound& found : fileSystems) {
    const ClusterGeometry& geometry = found.geometry;
    const auto same = [&](const ClusterGeometry& earlier) {
      return earlier.size == geometry.size && earlier.origin == geometry.origin &&
             earlier.dataEnd == geometry.dataEnd &&
             earlier.inlineBlockMaps == geometry.inlineBlockMaps &&
             std::strcmp(earlier.fileSystem, geometry.fileSystem) == 0;
    };
    if (geometry.size != 0 && std::none_of(told.begin(), told.end(), same)) {
      told.push_back(geometry);
    }
  }
  // The boot sector read on its own counts only where it steps otherwise
  // than every file system libtsk opened: it reads a volume that libtsk
  // could not open (or this build has no libtsk), and comes last.
  const std::optional<ClusterGeometry> read = ReadClusterGeometry(source);
  const auto stepsAlike = [&](const ClusterGeometry& geometry) {
    // Equal remainders mean the same cluster boundaries: with clusters of 32768 bytes, origins
    // 40960 and 73728 both leave 8192.
    return geometry.size == read->size &&
           geometry.origin % geometry.size == read->origin % read->size;
  };
  if (read && std::none_of(told.begin(), told.end(), stepsAlike)) told.push_back(*read);
  return told;
}
