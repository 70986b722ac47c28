/*
 * Works out the cluster grid of a file system libtsk has opened, in offsets of the whole source.
 * The volume's own boot data is read through a view that starts at zero, then shifted by the
 * volume's start. FAT and exFAT need that reading and it must agree with libtsk; the other kinds
 * accepted use libtsk's block size, counted from the volume's start. A geometry of size 0 means
 * none was found.
 */
#include "card/libtsk_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace {

// A file system's stretch of the source, as a source of its own.
class VolumeBytes final : public SourceBytes {
 public:
  VolumeBytes(SourceBytes& source, std::uint64_t start, std::uint64_t size)
      : source_(source), start_(start), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Compared by subtraction so that a huge offset cannot wrap; a read that would cross the end
    // is refused whole.
    if (offset > size_ || size_ - offset < into.size()) return false;
    return source_.ReadAt(start_ + offset, into);
  }

 private:
  SourceBytes& source_;
  std::uint64_t start_;
  std::uint64_t size_;
};

bool SoundClusterSize(std::uint64_t size) {
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 6144 & 6143 is
  // 4096.
  return size >= kSmallestTriedClusterSize && size % kSmallestTriedClusterSize == 0 &&
         (size & (size - 1)) == 0 && size <= (std::uint64_t{2} << 20);
}

}  // namespace

ClusterGeometry GeometryOf(SourceBytes& source, const TSK_FS_INFO& fileSystem) {
  constexpr ClusterGeometry kNone{0, 0, "none"};
  const std::uint64_t volumeStart = static_cast<std::uint64_t>(fileSystem.offset);
  const std::uint64_t blockSize = fileSystem.block_size;
  const std::uint64_t volumeEnd =
      volumeStart + static_cast<std::uint64_t>(fileSystem.block_count) * blockSize;
  // Keeps the remainders below from dividing by zero and the view's size from wrapping.
  if (blockSize == 0 || volumeStart >= source.Size()) return kNone;
  VolumeBytes volume(source, volumeStart, std::min(source.Size(), volumeEnd) - volumeStart);
  std::optional<ClusterGeometry> boot = ReadVolumeClusterGeometry(volume, 0);
  if (boot) {
    boot->origin += volumeStart;
    // A dataEnd of 0 is no offset, and shifting it would make it look like one.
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
    // A boot reading of another block size is not used; the kind then decides, with ext4 alone
    // taken to have no inline maps.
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
