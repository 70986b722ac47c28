// The records of every file system on the source that libtsk knows: each
// file's path, name, size, times and first byte, and its data's runs where
// its record maps them.
#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "card/cluster_geometry.h"
#include "card/file_system_records.h"
#include "card/libtsk_file_runs.h"
#include "card/libtsk_geometry.h"
#include "card/libtsk_source_image.h"

namespace {

struct DirectoryWalk {
  FileSystemRecords* records;
  std::uint16_t fileSystem;
};

std::int64_t TimeOrNone(time_t seconds) {
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

TSK_WALK_RET_ENUM TakeRecord(TSK_FS_FILE* file, const char* parent, void* into) {
  DirectoryWalk& walk = *static_cast<DirectoryWalk*>(into);
  const TSK_FS_META* meta = file->meta;
  const TSK_FS_NAME* name = file->name;
  if (meta == nullptr || name == nullptr || name->name == nullptr) return TSK_WALK_CONT;
  // A deleted NTFS name may have lost its type, while its record still
  // tells a regular file.
  if (meta->type != TSK_FS_META_TYPE_REG ||
      (name->type != TSK_FS_NAME_TYPE_REG && name->type != TSK_FS_NAME_TYPE_UNDEF)) {
    return TSK_WALK_CONT;
  }
  if (meta->size < 0 || static_cast<std::uint64_t>(meta->size) < kSmallestRecordedFile) {
    return TSK_WALK_CONT;
  }
  const bool nameDeleted = (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
  const bool metaDeleted = (meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
  // A deleted name whose record serves another file now: the size and the
  // blocks are the other file's, and would lend it this name.
  if (nameDeleted && !metaDeleted) return TSK_WALK_CONT;
  const std::optional<TSK_DADDR_T> firstBlock = FirstDataBlock(file);
  if (!firstBlock) return TSK_WALK_CONT;
  const TSK_FS_INFO* fileSystem = file->fs_info;
  FileSystemRecord record;
  record.size = static_cast<std::uint64_t>(meta->size);
  record.firstByte = static_cast<std::uint64_t>(fileSystem->offset) +
                     static_cast<std::uint64_t>(*firstBlock) * fileSystem->block_size;
  record.inode = meta->addr;
  record.mtime = TimeOrNone(meta->mtime);
  record.crtime = TimeOrNone(meta->crtime);
  record.atime = TimeOrNone(meta->atime);
  record.fileSystem = walk.fileSystem;
  record.deleted = nameDeleted || metaDeleted;
  // Paths past what a record's offsets hold end the walk: those read so
  // far stay.
  if (!walk.records->Add(record, parent != nullptr ? parent : "", name->name)) {
    return TSK_WALK_STOP;
  }
  const std::vector<SourceRun> runs = DataRuns(file, record.size);
  if (!runs.empty() && runs.front().start == record.firstByte) walk.records->AddRunsOfLast(runs);
  return TSK_WALK_CONT;
}

// The kinds of file system a card or a camera's disk holds, asked for one
// after another. Not libtsk's detection of every kind: its YAFFS2 probe, for
// flash chips' dumps, reads through megabytes of the source; the BSDs' UFS
// probes read far into it for no card; swap and raw hold no names.
constexpr TSK_FS_TYPE_ENUM kKindsTried[] = {
    TSK_FS_TYPE_FAT_DETECT, TSK_FS_TYPE_NTFS_DETECT,    TSK_FS_TYPE_EXT_DETECT,
    TSK_FS_TYPE_HFS_DETECT, TSK_FS_TYPE_ISO9660_DETECT,
};

TSK_FS_INFO* OpenFileSystem(TSK_IMG_INFO* image, std::uint64_t offset) {
  for (const TSK_FS_TYPE_ENUM kind : kKindsTried) {
    if (TSK_FS_INFO* opened = tsk_fs_open_img(image, static_cast<TSK_OFF_T>(offset), kind)) {
      return opened;
    }
    tsk_error_reset();
  }
  return nullptr;
}

bool StartsImage(SourceBytes& source, std::uint64_t offset) {
  std::uint8_t head[3] = {};
  return source.ReadAt(offset, head) && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Some systems clear the high 16 bits of a FAT32 entry's first cluster when
// they delete it, and libtsk then gives the cluster of its low 16 bits. On
// a file system of more clusters than 16 bits count, each deleted entry
// whose first cluster fits in 16 bits is looked at in every cluster with
// those low bits: it is kept only where exactly one of them starts a JPEG
// image, with that cluster's first byte, and else dropped, so that no
// photo takes a name that another cluster could claim as well.
void ResolveLowClusterBits(SourceBytes& source, const TSK_FS_INFO& fileSystem,
                           const ClusterGeometry& geometry, FileSystemRecords& records,
                           std::size_t from, std::size_t* probesLeft) {
  const std::uint64_t volumeStart = static_cast<std::uint64_t>(fileSystem.offset);
  const std::uint64_t volumeEnd =
      std::min(source.Size(), volumeStart + static_cast<std::uint64_t>(fileSystem.block_count) *
                                                fileSystem.block_size);
  if (volumeEnd <= volumeStart || std::strcmp(geometry.fileSystem, "FAT") != 0) return;
  const std::uint64_t dataStart = geometry.origin;
  if (dataStart >= volumeEnd) return;
  const std::uint64_t clusterEnd = (volumeEnd - dataStart) / geometry.size + 2;
  constexpr std::uint64_t kLowBits = std::uint64_t{1} << 16;
  if (clusterEnd <= kLowBits) return;
  std::vector<FileSystemRecord>& list = records.records;
  std::size_t kept = from;
  for (std::size_t at = from; at < list.size(); ++at) {
    FileSystemRecord record = list[at];
    const std::uint64_t fromData = record.firstByte - dataStart;
    if (record.deleted && record.firstByte >= dataStart && fromData % geometry.size == 0 &&
        fromData / geometry.size + 2 < kLowBits) {
      std::uint32_t starts = 0;
      std::uint64_t startByte = 0;
      bool probed = true;
      for (std::uint64_t cluster = fromData / geometry.size + 2; cluster < clusterEnd;
           cluster += kLowBits) {
        if (*probesLeft == 0) {
          probed = false;
          break;
        }
        --*probesLeft;
        const std::uint64_t byte = dataStart + (cluster - 2) * geometry.size;
        if (StartsImage(source, byte)) {
          ++starts;
          startByte = byte;
        }
      }
      if (!probed || starts != 1) continue;
      record.clusterHighBitsLost = startByte != record.firstByte;
      // The runs libtsk gave start where the low bits put the file.
      if (record.clusterHighBitsLost) record.runList = 0;
      record.firstByte = startByte;
    }
    list[kept++] = record;
  }
  list.resize(kept);
}

// Reads the file system at `offset`, if libtsk knows one there; true when it
// did.
bool ReadFileSystem(SourceBytes& source, TSK_IMG_INFO* image, std::uint64_t offset,
                    std::uint32_t partition, FileSystemRecords& records, std::size_t* probesLeft) {
  std::unique_ptr<TSK_FS_INFO, CloseFileSystem> fileSystem(OpenFileSystem(image, offset));
  if (!fileSystem || records.fileSystems.size() >= UINT16_MAX) return false;
  records.fileSystems.push_back(
      {tsk_fs_type_toname(fileSystem->ftype), offset, partition, GeometryOf(source, *fileSystem)});
  DirectoryWalk walk{&records, static_cast<std::uint16_t>(records.fileSystems.size() - 1)};
  // The orphans' folder is left out: libtsk finds orphans by reading every
  // record of the file system, which on FAT is every sector of its data.
  const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
      TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
      TSK_FS_DIR_WALK_FLAG_NOORPHAN);
  // A walk that fails halfway keeps the records it read: each stands on
  // its own.
  const std::size_t before = records.records.size();
  if (tsk_fs_dir_walk(fileSystem.get(), fileSystem->root_inum, flags, &TakeRecord, &walk) != 0) {
    tsk_error_reset();
  }
  if (fileSystem->ftype == TSK_FS_TYPE_FAT32) {
    ResolveLowClusterBits(source, *fileSystem, records.fileSystems.back().geometry, records, before,
                          probesLeft);
  }
  return true;
}

// The source's partition table, where it has one. A GUID partition table is
// asked for first: libtsk's detection also opens the protective MBR before
// it and does not free all of it when the GPT wins.
TSK_VS_INFO* OpenPartitionTable(TSK_IMG_INFO* image) {
  if (TSK_VS_INFO* guid = tsk_vs_open(image, 0, TSK_VS_TYPE_GPT)) return guid;
  tsk_error_reset();
  TSK_VS_INFO* detected = tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT);
  if (detected == nullptr) tsk_error_reset();
  return detected;
}

}  // namespace

FileSystemRecords ReadFileSystemRecords(SourceBytes& source) {
  FileSystemRecords records;
  std::unique_ptr<TSK_IMG_INFO, CloseImage> image = OpenSourceImage(source);
  if (!image) return records;
  bool anyRead = false;
  std::size_t probesLeft = kMostClustersProbed;
  std::unique_ptr<TSK_VS_INFO, CloseVolumes> volumes(OpenPartitionTable(image.get()));
  std::uint8_t firstSector[512] = {};
  records.signOfFileSystem =
      volumes || (source.ReadAt(0, firstSector) && firstSector[510] == 0x55 && firstSector[511] == 0xAA);
  if (volumes) {
    std::uint32_t partition = 0;
    for (TSK_PNUM_T at = 0; at < volumes->part_count; ++at) {
      const TSK_VS_PART_INFO* part = tsk_vs_part_get(volumes.get(), at);
      if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
      ++partition;
      const std::uint64_t offset = static_cast<std::uint64_t>(part->start) * volumes->block_size;
      if (ReadFileSystem(source, image.get(), offset, partition, records, &probesLeft)) {
        anyRead = true;
      }
    }
  } else {
    tsk_error_reset();
  }
  // A card formatted without a partition table, or one whose table libtsk
  // took from a boot sector's last bytes.
  if (!anyRead) ReadFileSystem(source, image.get(), 0, 0, records, &probesLeft);
  return records;
}

bool FileSystemRecordsAvailable() { return true; }
