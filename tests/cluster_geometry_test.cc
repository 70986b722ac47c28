#include "card/cluster_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "card/file_system_records.h"
#include "tests/memory_source_bytes.h"

namespace {


std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    bytes.push_back(static_cast<std::uint8_t>(digit(hex[at]) << 4 | digit(hex[at + 1])));
  }
  return bytes;
}

// FAT12 and FAT16 volumes as mkfs.vfat (dosfstools 4.2) makes them, with
// two small files copied in by mcopy: the first lies in the first cluster
// of the data area, the second in the next. Of each volume, its boot
// sector's parameter block as mkfs.vfat wrote it; and where mcopy put the
// two files, found by their bytes in the image. The data area follows the
// root folder, whose size in sectors depends on the sector size:
//   mkfs.vfat -C -F 12 fat12.img 1024
//   mkfs.vfat -C -F 12 -s 8 fat12-big.img 8192
//   mkfs.vfat -C -F 16 fat16.img 16384
//   mkfs.vfat -C -F 16 -r 1024 -s 4 fat16-roots.img 32768
//   mkfs.vfat -C -F 16 -S 4096 -s 1 fat16-4k.img 65536
//
// The data area ends with the last whole cluster: mdir tells 1028096 bytes
// free on the empty FAT12 volume of 1 MiB (502 clusters of 2 KiB from 18944,
// 3 sectors short of its end); the others end at their last sector.
TEST(ClusterGeometry, TheDataAreaOfFat12AndFat16FollowsTheRootFolder) {
  const struct {
    const char* name;
    std::string_view parameterBlock;
    std::uint64_t firstFile;
    std::uint64_t secondFile;
    std::uint64_t dataEnd;
  } volumes[] = {
      {"FAT12, 512 root entries",
       "eb3c906d6b66732e66617400020401000200020008f80200100002000000000000000000800029550a7b004e"
       "4f204e414d45202020204641543132202020",
       18944, 20992, 1047040},
      {"FAT12, 4 KiB clusters",
       "eb3c906d6b66732e66617400020808000200020040f808002000020000000000000000008000294c128400"
       "4e4f204e414d45202020204641543132202020",
       28672, 32768, 8192 * 1024},
      {"FAT16, 512 root entries",
       "eb3c906d6b66732e66617400020404000200020080f8200020000200000000000000000080002994358c00"
       "4e4f204e414d45202020204641543136202020",
       51200, 53248, 16384 * 1024},
      {"FAT16, 1024 root entries",
       "eb3c906d6b66732e66617400020404000200040000f84000200004000000000000000100800029acfd9400"
       "4e4f204e414d45202020204641543136202020",
       100352, 102400, 32768 * 1024},
      {"FAT16, 4096-byte sectors",
       "eb3c906d6b66732e66617400100101000200020040f80800200002000000000000000000800029d8009e00"
       "4e4f204e414d45202020204641543136202020",
       86016, 90112, 65536 * 1024},
  };
  for (const auto& volume : volumes) {
    SCOPED_TRACE(volume.name);
    std::vector<std::uint8_t> image(4096, 0);
    const std::vector<std::uint8_t> block = FromHex(volume.parameterBlock);
    std::copy(block.begin(), block.end(), image.begin());
    image[510] = 0x55;
    image[511] = 0xAA;
    MemorySourceBytes source(image);
    const std::optional<ClusterGeometry> geometry = ReadClusterGeometry(source);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_STREQ(geometry->fileSystem, "FAT");
    EXPECT_EQ(geometry->origin, volume.firstFile);
    EXPECT_EQ(geometry->size, volume.secondFile - volume.firstFile);
    // Each file begins on a boundary, and no boundary lies a sector away.
    EXPECT_TRUE(geometry->IsBoundary(volume.firstFile));
    EXPECT_TRUE(geometry->IsBoundary(volume.secondFile));
    EXPECT_FALSE(geometry->IsBoundary(volume.secondFile - 512));
    EXPECT_FALSE(geometry->IsBoundary(volume.secondFile + 512));
    EXPECT_EQ(geometry->BoundaryAtOrAfter(volume.firstFile + 1), volume.secondFile);
    EXPECT_EQ(geometry->dataEnd, volume.dataEnd);
    EXPECT_FALSE(geometry->inlineBlockMaps);
  }
}

// The superblock's incompatible features tell whether files are mapped by
// extents (ext4, as mkfs.ext4 makes it: 0x2c2 with extents, 64-bit, flex
// groups) or by indirect blocks among their data (mkfs.ext2's 0x2, mkfs.ext3's
// 0x2 as well: the file type in folder entries alone).
TEST(ClusterGeometry, ExtTellsWhetherBlockMapsLieAmongTheData) {
  const struct {
    const char* name;
    std::uint32_t logBlockSize;
    std::uint32_t incompatible;
    bool inlineBlockMaps;
  } volumes[] = {
      {"ext2, 1 KiB blocks", 0, 0x2, true},
      {"ext3, 4 KiB blocks", 2, 0x2, true},
      {"ext4, 4 KiB blocks", 2, 0x2c2, false},
  };
  for (const auto& volume : volumes) {
    SCOPED_TRACE(volume.name);
    std::vector<std::uint8_t> image(4096, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
      for (int byte = 0; byte < 4; ++byte)
        image[at + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
    };
    put32(1024 + 24, volume.logBlockSize);
    image[1024 + 56] = 0x53;
    image[1024 + 57] = 0xEF;
    put32(1024 + 96, volume.incompatible);
    MemorySourceBytes source(image);
    const std::optional<ClusterGeometry> geometry = ReadClusterGeometry(source);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_STREQ(geometry->fileSystem, "ext");
    EXPECT_EQ(geometry->size, 1024u << volume.logBlockSize);
    EXPECT_EQ(geometry->inlineBlockMaps, volume.inlineBlockMaps);
  }
}

// As debugfs's stat tells a file written by its write command onto an empty
// ext2 volume of 1 KiB blocks: (0-11):854-865, (IND):866, (12-241):867-1096;
// and of one past the double indirect block's place: (12-267) after the
// first map, (DIND), (IND), (268-523), (IND), (524-...).
TEST(ClusterGeometry, InlineBlockMapsLeaveGapsWhereEachMapLies) {
  constexpr std::uint64_t kBlock = 1024;
  const std::uint64_t start = 854 * kBlock;
  const std::vector<SourceRun> small = InlineBlockMapRuns(start, kBlock, 1097 * kBlock);
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[0].start, start);
  EXPECT_EQ(small[0].end, 866 * kBlock);
  EXPECT_EQ(small[1].start, 867 * kBlock);
  EXPECT_EQ(small[1].end, 1097 * kBlock);
  const std::vector<SourceRun> large = InlineBlockMapRuns(0, kBlock, 600 * kBlock);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks{
      {0, 12}, {13, 269}, {271, 527}, {528, 600}};
  ASSERT_EQ(large.size(), blocks.size());
  for (std::size_t run = 0; run < blocks.size(); ++run) {
    EXPECT_EQ(large[run].start, blocks[run].first * kBlock) << run;
    EXPECT_EQ(large[run].end, blocks[run].second * kBlock) << run;
  }
  // With 4 KiB blocks a map holds 1024 blocks: 4 MiB after 48 KiB.
  const std::vector<SourceRun> wide = InlineBlockMapRuns(0, 4096, 8u << 20);
  ASSERT_GE(wide.size(), 2u);
  EXPECT_EQ(wide[0].end, 48u * 1024);
  EXPECT_EQ(wide[1].start, 52u * 1024);
  EXPECT_EQ(wide[1].end, 52u * 1024 + (4u << 20));
}

}  // namespace

// The search steps by the clusters of the file systems libtsk opened, in
// their order, and by the boot sector read on its own only where that
// steps otherwise: a volume libtsk did not open, or a build without
// libtsk. An ext4 superblock of 4 KiB blocks starts the source here.
TEST(ClusterGeometry, TheFileSystemsOpenedComeFirstAndTheOwnReadingOnlyWhereItStepsOtherwise) {
  std::vector<std::uint8_t> image(4096, 0);
  image[1024 + 24] = 2;
  image[1024 + 56] = 0x53;
  image[1024 + 57] = 0xEF;
  image[1024 + 96] = 0xc2;
  const ClusterGeometry ownExt{4096, 0, "ext"};
  const ClusterGeometry sameExt{4096, 0, "ext"};
  const ClusterGeometry otherPhase{4096, 1024, "ext"};
  const ClusterGeometry fat{16384, 1 << 20, "FAT", 64 << 20};
  const ClusterGeometry ntfs{8192, 1 << 20, "NTFS"};
  const ClusterGeometry toldNone{0, 0, "none"};
  const struct {
    const char* name;
    std::vector<ClusterGeometry> opened;
    std::vector<ClusterGeometry> stepped;
  } cases[] = {
      {"no file system opened", {}, {ownExt}},
      {"the one opened steps as the own reading", {sameExt}, {sameExt}},
      {"the one opened tells none", {toldNone}, {ownExt}},
      {"the own reading steps on another phase", {otherPhase}, {otherPhase, ownExt}},
      {"two opened, the own reading's volume not", {fat, ntfs}, {fat, ntfs, ownExt}},
      {"two opened alike, and the own reading's", {sameExt, fat, sameExt}, {sameExt, fat}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<FileSystemFound> fileSystems;
    for (const ClusterGeometry& geometry : row.opened) {
      fileSystems.push_back({"kind", geometry.origin, 0, geometry});
    }
    MemorySourceBytes source(image);
    const std::vector<ClusterGeometry> stepped = SourceClusterGeometries(fileSystems, source);
    ASSERT_EQ(stepped.size(), row.stepped.size());
    for (std::size_t at = 0; at < stepped.size(); ++at) {
      EXPECT_EQ(stepped[at].size, row.stepped[at].size);
      EXPECT_EQ(stepped[at].origin, row.stepped[at].origin);
      EXPECT_EQ(stepped[at].dataEnd, row.stepped[at].dataEnd);
      EXPECT_STREQ(stepped[at].fileSystem, row.stepped[at].fileSystem);
    }
  }
}
