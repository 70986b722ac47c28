#include "card/ext_block_lists.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

std::uint32_t Little32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The blocks in order as runs of the source, neighbours merged.
std::vector<SourceRun> RunsOf(const std::vector<std::uint64_t>& offsets, std::uint32_t size) {
  std::vector<SourceRun> runs;
  for (const std::uint64_t offset : offsets) {
    if (!runs.empty() && runs.back().end == offset) {
      runs.back().end += size;
    } else {
      runs.push_back({offset, offset + size});
    }
  }
  return runs;
}

}  // namespace

bool ReadsAsBlockList(const std::uint8_t* block, std::uint32_t size, std::uint64_t blocks) {
  const std::uint32_t first = Little32(block);
  if (first == 0 || first >= blocks) return false;
  std::uint32_t at = 4;
  for (; at < size; at += 4) {
    const std::uint32_t number = Little32(block + at);
    if (number == 0) break;
    if (number >= blocks) return false;
  }
  for (; at < size; ++at) {
    if (block[at] != 0) return false;
  }
  return true;
}

ExtBlockLists ExtBlockLists::Find(SourceBytes& source, const ClusterGeometry& geometry,
                                  Progress progress, void* context) {
  const std::uint64_t size = source.Size();
  std::uint64_t blocks = 0;
  if (geometry.size >= 1024 && geometry.inlineBlockMaps && geometry.origin < size) {
    blocks = std::min<std::uint64_t>((size - geometry.origin) / geometry.size,
                                     std::numeric_limits<std::uint32_t>::max());
  }
  ExtBlockLists found(geometry, blocks);
  if (blocks == 0) return found;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / geometry.size);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(perChunk * geometry.size));
  for (std::uint64_t block = 0; block < blocks; block += perChunk) {
    const std::uint64_t count = std::min(perChunk, blocks - block);
    const std::uint64_t offset = found.OffsetOf(static_cast<std::uint32_t>(block));
    if (progress != nullptr && !progress(offset, context)) break;
    const std::span<std::uint8_t> into =
        std::span(chunk).first(static_cast<std::size_t>(count * geometry.size));
    // Unreadable blocks read as no list.
    if (!source.ReadAt(offset, into)) continue;
    for (std::uint64_t at = 0; at < count; ++at) {
      const std::uint8_t* bytes = into.data() + at * geometry.size;
      if (!ReadsAsBlockList(bytes, geometry.size, blocks)) continue;
      if (found.lists_.size() == kMostLists) {
        found.listsLost_ = true;
        continue;
      }
      found.lists_.push_back({static_cast<std::uint32_t>(block + at), Little32(bytes)});
    }
  }
  found.IndexLists();
  return found;
}

// Each photo asks for the lists whose first number is one block, and for
// the double indirect ones: both are found once here, not by a look over
// every list for each photo.
void ExtBlockLists::IndexLists() {
  byFirst_.resize(lists_.size());
  for (std::uint32_t at = 0; at < byFirst_.size(); ++at) byFirst_[at] = at;
  // Stable: lists of one first number stay in the order of their blocks.
  std::stable_sort(byFirst_.begin(), byFirst_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return lists_[a].first < lists_[b].first;
  });
  for (const List& list : lists_) {
    if (NotedAt(list.first) != nullptr) doubleLists_.push_back(list.block);
  }
}

const ExtBlockLists::List* ExtBlockLists::NotedAt(std::uint32_t block) const {
  const auto found = std::lower_bound(
      lists_.begin(), lists_.end(), block,
      [](const List& list, std::uint32_t wanted) { return list.block < wanted; });
  return found != lists_.end() && found->block == block ? &*found : nullptr;
}

// The numbers a noted list holds, in order; empty where it reads no more.
std::vector<std::uint32_t> ExtBlockLists::ListedIn(SourceBytes& source,
                                                   std::uint32_t block) const {
  std::vector<std::uint8_t> bytes(geometry_.size);
  std::vector<std::uint32_t> listed;
  if (!source.ReadAt(OffsetOf(block), bytes) ||
      !ReadsAsBlockList(bytes.data(), geometry_.size, blocks_)) {
    return listed;
  }
  for (std::uint32_t at = 0; at < geometry_.size; at += 4) {
    const std::uint32_t number = Little32(bytes.data() + at);
    if (number == 0) break;
    listed.push_back(number);
  }
  return listed;
}

// The double indirect blocks that may follow the full indirect block
// `single`: lists whose first number is a list, the one right after
// `single` first, then those whose first indirect block's first block
// comes right after `lastListed` (the file went on in line), then the
// nearest to `single`, up to kDoubleListsTried. Whether the first indirect
// block goes on from the indirect one is left to the proof.
std::vector<std::uint32_t> ExtBlockLists::DoubleListsNear(std::uint32_t single,
                                                          std::uint32_t lastListed) const {
  std::vector<std::uint32_t> candidates;
  for (const std::uint32_t block : doubleLists_) {
    if (block != single) candidates.push_back(block);
  }
  const auto rank = [&](std::uint32_t block) {
    const bool inLine = NotedAt(NotedAt(block)->first)->first == std::uint64_t{lastListed} + 1;
    const std::uint64_t distance =
        block > single ? block - single : std::uint64_t{single} - block;
    return std::tuple<bool, bool, std::uint64_t>{block != single + 1, !inLine, distance};
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  if (candidates.size() > kDoubleListsTried) candidates.resize(kDoubleListsTried);
  return candidates;
}

// Appends the blocks listed under one double indirect block; false where
// one of its indirect blocks reads as none, or where all are full (the
// file would go on under a triple indirect block, which is not followed).
bool ExtBlockLists::AppendDouble(SourceBytes& source, std::uint32_t doubleList,
                                 std::vector<std::uint32_t>& blocks) const {
  const std::vector<std::uint32_t> singles = ListedIn(source, doubleList);
  const std::size_t perList = geometry_.size / 4;
  for (std::size_t at = 0; at < singles.size(); ++at) {
    const std::vector<std::uint32_t> listed = ListedIn(source, singles[at]);
    if (listed.empty()) return false;
    blocks.insert(blocks.end(), listed.begin(), listed.end());
    // A list not full is the file's last.
    if (listed.size() < perList) return at + 1 == singles.size();
  }
  return singles.size() < perList && !singles.empty();
}

// The lists that may go on from a file's 12th block, in the order of their
// blocks: those whose first number is the 13th block, right after the 12th,
// and the list itself there, as a file written at once onto free space has
// it.
std::vector<ExtBlockLists::List> ExtBlockLists::SinglesAt(std::uint64_t thirteenth) const {
  std::vector<List> singles;
  const auto firstOf = [&](std::uint32_t at) { return std::uint64_t{lists_[at].first}; };
  const auto from = std::partition_point(byFirst_.begin(), byFirst_.end(),
                                         [&](std::uint32_t at) { return firstOf(at) < thirteenth; });
  const auto to = std::partition_point(from, byFirst_.end(),
                                       [&](std::uint32_t at) { return firstOf(at) == thirteenth; });
  for (auto at = from; at != to; ++at) singles.push_back(lists_[*at]);
  if (thirteenth <= UINT32_MAX) {
    if (const List* inLine = NotedAt(static_cast<std::uint32_t>(thirteenth))) {
      if (inLine->first != thirteenth) singles.push_back(*inLine);
    }
  }
  std::sort(singles.begin(), singles.end(),
            [](const List& a, const List& b) { return a.block < b.block; });
  return singles;
}

std::vector<std::vector<SourceRun>> ExtBlockLists::WaysFrom(SourceBytes& source,
                                                            std::uint64_t start) const {
  std::vector<std::vector<SourceRun>> ways;
  if (blocks_ == 0 || start < geometry_.origin || (start - geometry_.origin) % geometry_.size != 0) {
    return ways;
  }
  const std::uint64_t firstBlock = (start - geometry_.origin) / geometry_.size;
  const std::uint64_t thirteenth = firstBlock + kDirectBlocks;
  if (thirteenth >= blocks_) return ways;
  std::vector<std::uint64_t> direct;
  for (std::uint64_t block = firstBlock; block < thirteenth; ++block) {
    direct.push_back(OffsetOf(static_cast<std::uint32_t>(block)));
  }
  const std::size_t perList = geometry_.size / 4;
  for (const List& single : SinglesAt(thirteenth)) {
    std::vector<std::uint32_t> listed = ListedIn(source, single.block);
    if (listed.empty()) continue;
    std::vector<std::vector<std::uint32_t>> tails;
    if (listed.size() < perList) {
      tails.push_back(std::move(listed));
    } else {
      for (const std::uint32_t doubleList : DoubleListsNear(single.block, listed.back())) {
        std::vector<std::uint32_t> blocks = listed;
        if (AppendDouble(source, doubleList, blocks)) tails.push_back(std::move(blocks));
      }
    }
    for (const std::vector<std::uint32_t>& tail : tails) {
      std::vector<std::uint64_t> offsets = direct;
      for (const std::uint32_t block : tail) offsets.push_back(OffsetOf(block));
      ways.push_back(RunsOf(offsets, geometry_.size));
    }
  }
  return ways;
}
