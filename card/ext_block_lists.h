#pragma once

#include <cstdint>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"

// On ext2/3 a file's blocks past its twelfth are listed in blocks of their
// own: the indirect block lists data blocks, the double indirect block
// lists indirect blocks. Each list is block numbers of 32 bits, little-
// endian, ended by zeros. Deleting a file clears its inode, so no record
// maps it any more, but the lists may stay where they lay until their
// blocks are written again: a broken photo's rest can be read along them.
//
// Nothing here is taken on trust. A block is noted as a list by its look
// alone (each number names a block of the file system, zeros after the
// last), and a photo takes the blocks a list names only where they prove
// to hold it whole (see RunsCutToWholeImage).
//
// Cost: one read of the file system's blocks, looking at each block's
// numbers while they stay in range (a data block fails at its first one
// or few); a photo's ways are then found by a search of the lists noted.
// Memory: 12 bytes per list noted (16 for a double indirect one), at most
// kMostLists; a card of 1 KiB blocks has a list per 256 KiB of its files'
// data, one of 4 KiB blocks one per 4 MiB.
class ExtBlockLists {
 public:
  using Progress = bool (*)(std::uint64_t done, void* context);

  // Reads every block of the file system that `geometry` tells (ext with
  // block maps) and notes the lists among them. `progress` is told how far
  // the read is, from time to time, and answers whether to go on (it may
  // be null); a read told to stop notes nothing more.
  static ExtBlockLists Find(SourceBytes& source, const ClusterGeometry& geometry,
                            Progress progress, void* context);

  // The ways the data of a file whose first byte is `start` may be read
  // along the lists noted: its 12 direct blocks in line from `start`, then
  // the blocks of an indirect block that lies right after them or whose
  // first number is the block right after them, then, where that one is
  // full, those listed under a double indirect block that lies next to it
  // or goes on where it ends. Each way holds
  // the file's runs in order, up to the last block its lists name.
  // Empty where `start` is no block's first byte, or no list goes on from
  // its 12th block.
  std::vector<std::vector<SourceRun>> WaysFrom(SourceBytes& source, std::uint64_t start) const;

  std::size_t ListsNoted() const { return lists_.size(); }
  // More lists looked like ones than were kept: some ways may be missing.
  bool ListsLost() const { return listsLost_; }

  static constexpr std::size_t kMostLists = std::size_t{1} << 19;
  // Double indirect blocks tried per indirect block.
  static constexpr std::size_t kDoubleListsTried = 4;

 private:
  struct List {
    std::uint32_t block;
    std::uint32_t first;
  };
  ExtBlockLists(const ClusterGeometry& geometry, std::uint64_t blocks)
      : geometry_(geometry), blocks_(blocks) {}

  std::uint64_t OffsetOf(std::uint32_t block) const {
    return geometry_.origin + std::uint64_t{block} * geometry_.size;
  }
  void IndexLists();
  const List* NotedAt(std::uint32_t block) const;
  std::vector<List> SinglesAt(std::uint64_t thirteenth) const;
  std::vector<std::uint32_t> ListedIn(SourceBytes& source, std::uint32_t block) const;
  std::vector<std::uint32_t> DoubleListsNear(std::uint32_t single, std::uint32_t lastListed) const;
  bool AppendDouble(SourceBytes& source, std::uint32_t doubleList,
                    std::vector<std::uint32_t>& blocks) const;

  ClusterGeometry geometry_;
  std::uint64_t blocks_;
  // Sorted by block, as the read finds them.
  std::vector<List> lists_;
  // The lists' places in `lists_`, by first number; and the blocks of the
  // lists whose first number is a list's (double indirect ones, as far as
  // their look tells), by block.
  std::vector<std::uint32_t> byFirst_;
  std::vector<std::uint32_t> doubleLists_;
  bool listsLost_ = false;
};

// Whether one block of `size` bytes reads as a list of block numbers of a
// file system of `blocks` blocks: at least one number, each naming a block
// past the first, and nothing but zeros after the last.
bool ReadsAsBlockList(const std::uint8_t* block, std::uint32_t size, std::uint64_t blocks);
