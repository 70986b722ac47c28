#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "card/cluster_geometry.h"
#include "card/file_system_records.h"

// The file systems are read with The Sleuth Kit, through its interface for
// images that its user reads: libtsk sees the very bytes the carve sees,
// whatever holds them (a device, split parts, an EWF image), and a sector
// that cannot be read reaches it as zeros, as it reaches the carve.
namespace {

// libtsk's image record comes first, so that the pointer libtsk hands the
// read callback is also this.
struct SourceImage {
  TSK_IMG_INFO info;
  SourceBytes* source;
};

ssize_t ReadSourceImage(TSK_IMG_INFO* image, TSK_OFF_T offset, char* into, size_t length) {
  SourceBytes& source = *reinterpret_cast<SourceImage*>(image)->source;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= source.Size()) return 0;
  const std::uint64_t left = source.Size() - static_cast<std::uint64_t>(offset);
  if (length > left) length = static_cast<size_t>(left);
  if (!source.ReadAt(static_cast<std::uint64_t>(offset),
                     std::span(reinterpret_cast<std::uint8_t*>(into), length))) {
    return -1;
  }
  return static_cast<ssize_t>(length);
}

void CloseSourceImage(TSK_IMG_INFO* image) { delete reinterpret_cast<SourceImage*>(image); }

void DescribeSourceImage(TSK_IMG_INFO*, FILE*) {}

struct CloseImage {
  void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct CloseVolumes {
  void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct CloseFileSystem {
  void operator()(TSK_FS_INFO* fileSystem) const { tsk_fs_close(fileSystem); }
};

std::unique_ptr<TSK_IMG_INFO, CloseImage> OpenSourceImage(SourceBytes& source) {
  // The record holds libtsk's read cache: it is made zeroed, as libtsk's
  // own images are, and freed by libtsk's close through CloseSourceImage.
  SourceImage* image = new (std::nothrow) SourceImage{};
  if (image == nullptr) return nullptr;
  image->source = &source;
  TSK_IMG_INFO* opened =
      tsk_img_open_external(image, static_cast<TSK_OFF_T>(source.Size()), 512, &ReadSourceImage,
                            &CloseSourceImage, &DescribeSourceImage);
  if (opened == nullptr) {
    delete image;
    tsk_error_reset();
  }
  return std::unique_ptr<TSK_IMG_INFO, CloseImage>(opened);
}

struct FirstBlock {
  bool found = false;
  TSK_DADDR_T address = 0;
};

TSK_WALK_RET_ENUM TakeFirstBlock(TSK_FS_FILE*, TSK_OFF_T, TSK_DADDR_T address, char*, size_t,
                                 TSK_FS_BLOCK_FLAG_ENUM flags, void* into) {
  FirstBlock& first = *static_cast<FirstBlock*>(into);
  // Data kept inside the record itself, or a file that starts with a hole,
  // has no first byte of its own in the source.
  first.found = (flags & (TSK_FS_BLOCK_FLAG_RES | TSK_FS_BLOCK_FLAG_SPARSE)) == 0;
  first.address = address;
  return TSK_WALK_STOP;
}

// The runs of the file's data in the source, as its record maps them (the
// run list libtsk read from the FAT chain, the extents or block pointers,
// the MFT record's data runs), cut to the file's size and with runs that
// follow on one another made one. Empty where the record does not tell
// them soundly: data in the record itself, compressed, encrypted or with
// holes, a run libtsk could not place, runs not in the file's order, one
// that points past the source, two that overlap, runs that cover less than
// the size or hold a run wholly past it (holes past it are no run).
std::vector<SourceRun> DataRuns(TSK_FS_FILE* file, std::uint64_t size) {
  const TSK_FS_ATTR* data = tsk_fs_file_attr_get(file);
  if (data == nullptr) {
    tsk_error_reset();
    return {};
  }
  constexpr auto kUnsound = TSK_FS_ATTR_RES | TSK_FS_ATTR_ENC | TSK_FS_ATTR_COMP | TSK_FS_ATTR_SPARSE;
  if ((data->flags & TSK_FS_ATTR_NONRES) == 0 || (data->flags & kUnsound) != 0 ||
      data->nrd.skiplen != 0 || data->nrd.initsize < static_cast<TSK_OFF_T>(size)) {
    return {};
  }
  const TSK_FS_INFO& fileSystem = *file->fs_info;
  const std::uint64_t sourceSize = static_cast<std::uint64_t>(fileSystem.img_info->size);
  const std::uint64_t blockSize = fileSystem.block_size;
  std::vector<SourceRun> runs;
  std::uint64_t covered = 0;
  std::uint64_t nextBlock = 0;
  for (const TSK_FS_ATTR_RUN* run = data->nrd.run; run != nullptr; run = run->next) {
    if (run->len == 0) continue;
    constexpr auto kNotPlaced = TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE |
                                TSK_FS_ATTR_RUN_FLAG_ENCRYPTED;
    // ext2's block map reaches past a file's end in holes, up to what its
    // last indirect block could map: nothing of the file lies there.
    constexpr auto kNoBytes = TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE;
    if (covered >= size && (run->flags & kNoBytes) != 0 && run->offset == nextBlock) {
      nextBlock += run->len;
      continue;
    }
    if ((run->flags & kNotPlaced) != 0 ||
        run->offset != nextBlock || covered >= size || run->addr > fileSystem.last_block ||
        run->len > fileSystem.last_block - run->addr + 1) {
      return {};
    }
    nextBlock += run->len;
    const std::uint64_t start =
        static_cast<std::uint64_t>(fileSystem.offset) + run->addr * blockSize;
    const std::uint64_t length = std::min<std::uint64_t>(run->len * blockSize, size - covered);
    if (start > sourceSize || sourceSize - start < length) return {};
    covered += length;
    if (!runs.empty() && runs.back().end == start) {
      runs.back().end += length;
    } else {
      runs.push_back({start, start + length});
    }
  }
  if (covered != size || runs.size() < 2) return {};
  std::vector<SourceRun> byStart = runs;
  std::sort(byStart.begin(), byStart.end(),
            [](const SourceRun& a, const SourceRun& b) { return a.start < b.start; });
  for (std::size_t at = 1; at < byStart.size(); ++at) {
    if (byStart[at].start < byStart[at - 1].end) return {};
  }
  return runs;
}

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
  FirstBlock first;
  if (tsk_fs_file_walk(file, TSK_FS_FILE_WALK_FLAG_AONLY, &TakeFirstBlock, &first) != 0) {
    tsk_error_reset();
    return TSK_WALK_CONT;
  }
  if (!first.found) return TSK_WALK_CONT;
  const TSK_FS_INFO* fileSystem = file->fs_info;
  FileSystemRecord record;
  record.size = static_cast<std::uint64_t>(meta->size);
  record.firstByte = static_cast<std::uint64_t>(fileSystem->offset) +
                     static_cast<std::uint64_t>(first.address) * fileSystem->block_size;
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

// A file system's stretch of the source, as a source of its own.
class VolumeBytes final : public SourceBytes {
 public:
  VolumeBytes(SourceBytes& source, std::uint64_t start, std::uint64_t size)
      : source_(source), start_(start), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset > size_ || size_ - offset < into.size()) return false;
    return source_.ReadAt(start_ + offset, into);
  }

 private:
  SourceBytes& source_;
  std::uint64_t start_;
  std::uint64_t size_;
};

bool SoundClusterSize(std::uint64_t size) {
  return size >= kSmallestTriedClusterSize && size % kSmallestTriedClusterSize == 0 &&
         (size & (size - 1)) == 0 && size <= (std::uint64_t{2} << 20);
}

// The clusters of a file system libtsk opened. libtsk counts NTFS's
// clusters, ext's, HFS's and ISO 9660's blocks from the volume's first byte
// and gives their size: the geometry is libtsk's alone (ext's boot block
// tells besides whether block maps lie among the data). On FAT and exFAT
// libtsk counts sectors, and keeps the cluster size and the data area's
// start in a record its public headers do not show: those come from the
// boot sector of the very volume libtsk opened, where its sectors are
// libtsk's and, on FAT, its clusters end within libtsk's volume.
ClusterGeometry GeometryOf(SourceBytes& source, const TSK_FS_INFO& fileSystem) {
  constexpr ClusterGeometry kNone{0, 0, "none"};
  const std::uint64_t volumeStart = static_cast<std::uint64_t>(fileSystem.offset);
  const std::uint64_t blockSize = fileSystem.block_size;
  const std::uint64_t volumeEnd =
      volumeStart + static_cast<std::uint64_t>(fileSystem.block_count) * blockSize;
  if (blockSize == 0 || volumeStart >= source.Size()) return kNone;
  VolumeBytes volume(source, volumeStart, std::min(source.Size(), volumeEnd) - volumeStart);
  std::optional<ClusterGeometry> boot = ReadVolumeClusterGeometry(volume, 0);
  if (boot) {
    boot->origin += volumeStart;
    if (boot->dataEnd != 0) boot->dataEnd += volumeStart;
  }
  const TSK_FS_TYPE_ENUM kind = fileSystem.ftype;
  if (kind == TSK_FS_TYPE_EXFAT || TSK_FS_TYPE_ISFAT(kind)) {
    const char* expected = kind == TSK_FS_TYPE_EXFAT ? "exFAT" : "FAT";
    if (!boot || std::strcmp(boot->fileSystem, expected) != 0 || boot->size % blockSize != 0 ||
        boot->origin % blockSize != volumeStart % blockSize || boot->dataEnd > volumeEnd) {
      return kNone;
    }
    return *boot;
  }
  if (!SoundClusterSize(blockSize)) return kNone;
  ClusterGeometry geometry{static_cast<std::uint32_t>(blockSize), volumeStart, "none"};
  if (TSK_FS_TYPE_ISNTFS(kind)) {
    geometry.fileSystem = "NTFS";
  } else if (TSK_FS_TYPE_ISEXT(kind)) {
    geometry.fileSystem = "ext";
    geometry.inlineBlockMaps =
        boot && boot->size == blockSize ? boot->inlineBlockMaps : kind != TSK_FS_TYPE_EXT4;
  } else if (TSK_FS_TYPE_ISHFS(kind)) {
    geometry.fileSystem = "HFS";
  } else if (TSK_FS_TYPE_ISISO9660(kind)) {
    geometry.fileSystem = "ISO9660";
  } else {
    return kNone;
  }
  return geometry;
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
