#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"

// A file system the source holds, as libtsk read it.
struct FileSystemFound {
  std::string kind;  // libtsk's name of it: "fat32", "exfat", "ntfs", "ext4"
  // Where it starts in the source.
  std::uint64_t offset = 0;
  // Its place in the partition table, counted from 1; 0 for a file system
  // that starts the source without one.
  std::uint32_t partition = 0;
  // Its clusters, as libtsk opened it (the origin and the data end in the
  // source, not in the file system); size 0 where it tells none soundly.
  ClusterGeometry geometry{0, 0, "none"};
};

// What one file system record tells of a regular file that could be a
// photo. The path lives in the paths of FileSystemRecords, so that a card of
// many files costs one string, not one per file.
struct FileSystemRecord {
  std::uint64_t size = 0;
  // The offset in the source of the file's first data byte.
  std::uint64_t firstByte = 0;
  // The record's address in its file system: the MFT entry, the inode, or
  // libtsk's number of a FAT directory entry.
  std::uint64_t inode = 0;
  // Seconds since 1970 in UTC, 0 where the file system keeps none.
  std::int64_t mtime = 0;
  std::int64_t crtime = 0;
  std::int64_t atime = 0;
  std::uint32_t pathStart = 0;
  std::uint32_t pathLength = 0;
  // Where the record maps the file's data in more than one run: its runs
  // are the runList'th list of FileSystemRecords::runs; 0 for a file that
  // lies in one run, or whose runs the record does not tell soundly. It
  // takes the record's padding: a record costs 64 bytes either way.
  std::uint32_t runList = 0;
  std::uint16_t fileSystem = 0;  // index into FileSystemRecords::fileSystems
  bool deleted = false;
  // A deleted FAT32 entry whose first cluster kept only its low 16 bits:
  // firstByte is that of the one cluster with those bits where a JPEG
  // image starts.
  bool clusterHighBitsLost = false;
};

struct FileSystemRecords {
  std::vector<FileSystemFound> fileSystems;
  std::vector<FileSystemRecord> records;
  // Every record's path, from its file system's root with '/' between
  // names ("DCIM/100CANON/IMG_1234.JPG"), one after another.
  std::string paths;
  // The runs of the files that lie in more than one, one file's after
  // another, in the order of their data: list k (counted from 1) is
  // runs[runListEnds[k - 1]] up to runs[runListEnds[k]]. 16 bytes a run and
  // 4 a list; nothing for a file in one run.
  std::vector<SourceRun> runs;
  std::vector<std::uint32_t> runListEnds{0};
  // Whether the source showed a partition table or a boot sector's
  // signature: where none was read all the same, one is damaged or of a
  // kind not known, rather than absent.
  bool signOfFileSystem = false;

  std::string_view PathOf(const FileSystemRecord& record) const {
    return std::string_view(paths).substr(record.pathStart, record.pathLength);
  }
  // The runs of the record's data in the source, in the file's order; empty
  // for a file in one run.
  std::span<const SourceRun> RunsOf(const FileSystemRecord& record) const;
  // Adds a record with its path; false when the paths would outgrow the
  // offsets a record holds.
  bool Add(FileSystemRecord record, std::string_view parent, std::string_view name);
  // Adds the runs of the record just added (more than one of them, cut to
  // its size); false, and none kept, where the lists would outgrow their
  // offsets.
  bool AddRunsOfLast(std::span<const SourceRun> fileRuns);
};

// Of the records that fit one photo (the same first byte, and for a name
// the same size), the one that tells of it: the one record; or where a
// live file's record lies beside deleted ones, the live one, since a file
// moved, or written where a deleted one was, takes the deleted entries'
// bytes for its own; none where more than one is left.
const FileSystemRecord* TellingRecord(std::span<const FileSystemRecord> fitting);

// A file shorter than this can be no camera's photo: its record is not kept.
// At most this many clusters are looked at for the deleted FAT32 entries
// that may have lost their first cluster's high 16 bits; the entries past
// it are not kept.
inline constexpr std::size_t kMostClustersProbed = 65536;
inline constexpr std::uint64_t kSmallestRecordedFile = 512;

// Reads the partition table and every file system on the source that this
// build knows, at the start of each partition and at the source's start,
// and gives the records of their regular files, live and deleted, that
// could be photos. A file system that is damaged, absent or unknown gives
// none. Only the file systems' own structures are read, never file data.
FileSystemRecords ReadFileSystemRecords(SourceBytes& source);

// The cluster geometries the search steps by: those of the file systems
// libtsk opened, in the order of the partition table, each once; then what
// ReadClusterGeometry reads of the source's first boot sector where that
// steps by other clusters than all of them (a volume libtsk could not open,
// or a build without libtsk). Empty where neither tells any.
std::vector<ClusterGeometry> SourceClusterGeometries(std::span<const FileSystemFound> fileSystems,
                                                     SourceBytes& source);

// Whether this build reads file systems at all (libtsk was found when it
// was built).
bool FileSystemRecordsAvailable();
