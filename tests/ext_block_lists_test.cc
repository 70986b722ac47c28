// The block lists that a deleted file leaves on ext2/3: which blocks read
// as lists, and the ways a file's data is read along them from its first
// block. A file system of 1 KiB blocks laid out in memory.
#include "card/ext_block_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "tests/memory_source_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kPerList = kBlock / 4;


// The block at `at` made a list of `numbers`, zeros after them.
void PutList(Bytes& source, std::uint32_t at, const std::vector<std::uint32_t>& numbers) {
  std::fill_n(source.begin() + static_cast<std::ptrdiff_t>(std::size_t{at} * kBlock), kBlock, 0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      source[std::size_t{at} * kBlock + i * 4 + b] = static_cast<std::uint8_t>(numbers[i] >> (8 * b));
    }
  }
}

std::vector<std::uint32_t> Counted(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> numbers(count);
  for (std::uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

// Blocks of data: bytes that never read as a list.
Bytes FileSystem(std::uint32_t blocks) { return Bytes(std::size_t{blocks} * kBlock, 0xAB); }

ClusterGeometry Ext2() {
  ClusterGeometry geometry{kBlock, 0, "ext"};
  geometry.inlineBlockMaps = true;
  return geometry;
}

SourceRun Blocks(std::uint64_t first, std::uint64_t count) {
  return {first * kBlock, (first + count) * kBlock};
}

bool SameRuns(const std::vector<SourceRun>& a, const std::vector<SourceRun>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SourceRun& x, const SourceRun& y) {
    return x.start == y.start && x.end == y.end;
  });
}

struct ListCase {
  std::string name;
  std::vector<std::uint32_t> numbers;
  // A byte set after the numbers, where one is.
  bool byteAfter;
  bool list;
};

class BlockListLook : public testing::TestWithParam<ListCase> {};

TEST_P(BlockListLook, IsNumbersOfBlocksThenZeros) {
  Bytes block(kBlock, 0);
  PutList(block, 0, GetParam().numbers);
  if (GetParam().byteAfter) block[kBlock - 1] = 1;
  EXPECT_EQ(ReadsAsBlockList(block.data(), kBlock, 1000), GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockListLook,
    testing::Values(ListCase{"Zeros", {}, false, false},
                    ListCase{"OneNumber", {7}, false, true},
                    ListCase{"Full", Counted(500, kPerList), false, true},
                    ListCase{"FirstNumberBlockZero", {0, 7}, false, false},
                    ListCase{"NumberPastTheFileSystem", {7, 1000}, false, false},
                    ListCase{"ByteAfterTheZeros", {7, 8}, true, false}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(ExtBlockLists, ReadsAFileAlongItsIndirectBlock) {
  Bytes source = FileSystem(1200);
  PutList(source, 40, {112, 113, 114, 115, 200});
  // Another file's, written at once: its list right after its 12 blocks.
  PutList(source, 512, {513, 514, 800});
  MemorySourceBytes bytes(source);
  const ExtBlockLists lists = ExtBlockLists::Find(bytes, Ext2(), nullptr, nullptr);
  EXPECT_EQ(lists.ListsNoted(), 2u);
  const auto ways = lists.WaysFrom(bytes, 100 * kBlock);
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_TRUE(SameRuns(ways[0], {Blocks(100, 16), Blocks(200, 1)}));
  const auto inLine = lists.WaysFrom(bytes, 500 * kBlock);
  ASSERT_EQ(inLine.size(), 1u);
  EXPECT_TRUE(SameRuns(inLine[0], {Blocks(500, 12), Blocks(513, 2), Blocks(800, 1)}));
}

// A full indirect block: the rest is under a double indirect one. The one
// that lies right after the indirect block comes first; another file's
// comes after it, for the proof to tell.
TEST(ExtBlockLists, GoesOnUnderTheDoubleIndirectBlockNextToAFullOne) {
  Bytes source = FileSystem(1200);
  PutList(source, 40, Counted(112, kPerList));
  PutList(source, 41, {42});
  PutList(source, 42, Counted(600, 10));
  PutList(source, 900, {901});
  PutList(source, 901, Counted(700, 6));
  MemorySourceBytes bytes(source);
  const ExtBlockLists lists = ExtBlockLists::Find(bytes, Ext2(), nullptr, nullptr);
  const auto ways = lists.WaysFrom(bytes, 100 * kBlock);
  ASSERT_EQ(ways.size(), 2u);
  EXPECT_TRUE(SameRuns(ways[0], {Blocks(100, 12 + kPerList), Blocks(600, 10)}));
  EXPECT_TRUE(SameRuns(ways[1], {Blocks(100, 12 + kPerList), Blocks(700, 6)}));
}

TEST(ExtBlockLists, GivesNoWayWhereNoListGoesOnFromTheTwelfthBlock) {
  Bytes source = FileSystem(1200);
  PutList(source, 40, {300, 301});
  // A full indirect block with no double indirect one anywhere.
  PutList(source, 50, Counted(400, kPerList));
  MemorySourceBytes bytes(source);
  const ExtBlockLists lists = ExtBlockLists::Find(bytes, Ext2(), nullptr, nullptr);
  EXPECT_TRUE(lists.WaysFrom(bytes, 101 * kBlock).empty()) << "no list names block 113";
  EXPECT_TRUE(lists.WaysFrom(bytes, 100 * kBlock + 512).empty()) << "not a block's first byte";
  EXPECT_TRUE(lists.WaysFrom(bytes, 388 * kBlock).empty()) << "the rest under no double list";
  EXPECT_EQ(lists.WaysFrom(bytes, 288 * kBlock).size(), 1u);
}

TEST(ExtBlockLists, ReadsNothingOnAFileSystemOfExtents) {
  Bytes source = FileSystem(1200);
  PutList(source, 40, {300, 301});
  MemorySourceBytes bytes(source);
  ClusterGeometry ext4 = Ext2();
  ext4.inlineBlockMaps = false;
  const ExtBlockLists lists = ExtBlockLists::Find(bytes, ext4, nullptr, nullptr);
  EXPECT_EQ(lists.ListsNoted(), 0u);
  EXPECT_TRUE(lists.WaysFrom(bytes, 100 * kBlock).empty());
}

}  // namespace
