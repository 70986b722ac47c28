/*
 * Finds where a file's data lies in the source, from what libtsk read of its record.
 * FirstDataBlock stops a libtsk walk at its first block, while DataRuns turns the attribute's run
 * list into byte ranges, in file order. DataRuns gives up with an empty list at the first thing it
 * cannot place exactly, and also where the data is one unbroken stretch.
 */
#include "card/libtsk_file_runs.h"

#include <algorithm>

namespace {

// Filled through the walk's untyped pointer; found stays false if the callback is never called.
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

}  // namespace

std::optional<TSK_DADDR_T> FirstDataBlock(TSK_FS_FILE* file) {
  FirstBlock first;
  // With AONLY the walk gives addresses without loading the blocks' content.
  if (tsk_fs_file_walk(file, TSK_FS_FILE_WALK_FLAG_AONLY, &TakeFirstBlock, &first) != 0) {
    tsk_error_reset();
    return std::nullopt;
  }
  if (!first.found) return std::nullopt;
  return first.address;
}

std::vector<SourceRun> DataRuns(TSK_FS_FILE* file, std::uint64_t size) {
  const TSK_FS_ATTR* data = tsk_fs_file_attr_get(file);
  if (data == nullptr) {
    tsk_error_reset();
    return {};
  }
  constexpr auto kUnsound = TSK_FS_ATTR_RES | TSK_FS_ATTR_ENC | TSK_FS_ATTR_COMP | TSK_FS_ATTR_SPARSE;
  // Skipped leading bytes would shift every offset, and bytes past initsize are not stored data,
  // so either one rules the mapping out.
  if ((data->flags & TSK_FS_ATTR_NONRES) == 0 || (data->flags & kUnsound) != 0 ||
      data->nrd.skiplen != 0 || data->nrd.initsize < static_cast<TSK_OFF_T>(size)) {
    return {};
  }
  const TSK_FS_INFO& fileSystem = *file->fs_info;
  const std::uint64_t sourceSize = static_cast<std::uint64_t>(fileSystem.img_info->size);
  const std::uint64_t blockSize = fileSystem.block_size;
  std::vector<SourceRun> runs;
  std::uint64_t covered = 0;
  // The file block the next run must begin at; a gap or a run out of order shows as a mismatch.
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
    // The address is checked before the subtraction, which would otherwise wrap. With last_block
    // 999, a run at 990 may hold 10 blocks at most.
    if ((run->flags & kNotPlaced) != 0 ||
        run->offset != nextBlock || covered >= size || run->addr > fileSystem.last_block ||
        run->len > fileSystem.last_block - run->addr + 1) {
      return {};
    }
    nextBlock += run->len;
    const std::uint64_t start =
        static_cast<std::uint64_t>(fileSystem.offset) + run->addr * blockSize;
    // The last run is cut to the file's size: for 10000 bytes in 4096-byte blocks, a run of two
    // gives 8192 and the next block 1808.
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
  // A copy is sorted because the result must keep the file's order. By start, an overlap shows
  // between neighbours.
  std::vector<SourceRun> byStart = runs;
  std::sort(byStart.begin(), byStart.end(),
            [](const SourceRun& a, const SourceRun& b) { return a.start < b.start; });
  for (std::size_t at = 1; at < byStart.size(); ++at) {
    if (byStart[at].start < byStart[at - 1].end) return {};
  }
  return runs;
}
