#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "card/card_run_steps.h"
#include "card/ext_block_lists.h"

// The two rebuilds that come before the search: from the file system
// records' runs, and from a deleted ext2/3 file's block lists.

namespace {

// The console's line for the photos one rebuild put together from `from`.
std::string RebuiltLine(std::size_t rebuilt, std::string_view from) {
  return "markcard: " + std::to_string(rebuilt) +
         (rebuilt == 1 ? " broken photo" : " broken photos") + " put together from " +
         std::string(from) + "\n";
}

}  // namespace

// Before the search: each broken photo that one file system record starts,
// mapping its data in more than one run, comes back from those runs where
// they prove to hold it whole (RunsHoldWholeImage), and is not searched.
// The join is written as the search's are, its cluster size that of the
// record's own file system where it tells one, else the source's. Where the
// proof fails, the photo is searched as any other.
CardResult CardRun::RebuildFromRecords(std::vector<ReassemblyInput::Incomplete>& left,
                                       const std::optional<ClusterGeometry>& found,
                                       MediaSourceBytes& bytes) {
  if (!originals_) return std::nullopt;
  const ClusterGeometry geometry =
      found ? *found : ClusterGeometry{kSmallestTriedClusterSize, 0, "none"};
  std::vector<ReassemblyInput::Incomplete> still;
  std::size_t rebuilt = 0;
  for (std::size_t at = 0; at < left.size(); ++at) {
    const ReassemblyInput::Incomplete& piece = left[at];
    ClusterGeometry told = geometry;
    const std::vector<SourceRun> runs = RecordRunsAt(originals_->Records(), piece.start, &told);
    if (stopSignal_ != 0 || runs.empty() || !RunsHoldWholeImage(bytes, runs)) {
      still.push_back(piece);
      continue;
    }
    if (CardResult failed =
            WriteJoinedPiece(piece, runs, told, bytes, JoinSource::kFileSystemRecord)) {
      return failed;
    }
    ++rebuilt;
    stopSignal_ = console_.StopSignal();
  }
  searchBytesRead_ = bytes.BytesRead();
  left = std::move(still);
  if (rebuilt > 0 && !options_.quiet) {
    console_.WriteError(RebuiltLine(rebuilt, "the runs their file system records map"));
  }
  return std::nullopt;
}

namespace {

bool Overlaps(std::span<const SourceRun> runs, std::span<const SourceRun> sortedTaken) {
  for (const SourceRun& run : runs) {
    auto after = std::upper_bound(
        sortedTaken.begin(), sortedTaken.end(), run.start,
        [](std::uint64_t start, const SourceRun& taken) { return start < taken.start; });
    if (after != sortedTaken.end() && after->start < run.end) return true;
    if (after != sortedTaken.begin() && std::prev(after)->end > run.start) return true;
  }
  return false;
}

}  // namespace

// Then, on ext2/3: each broken photo whose rest the block lists of its
// deleted file still name (ExtBlockLists) comes back from those blocks,
// where exactly one way along the lists proves to hold it whole, and no
// block of it lies in a complete photo or in one rebuilt so before it.
// The lists are found in one read of the file system's blocks, made only
// where such photos are left.
CardResult CardRun::RebuildFromBlockLists(std::vector<ReassemblyInput::Incomplete>& left,
                                          const ClusterGeometry& geometry,
                                          MediaSourceBytes& bytes) {
  if (left.empty() || stopSignal_ != 0) return std::nullopt;
  searchRead_ = SearchRead{1, 1, geometry.size, 0, 1};
  if (progress_) {
    searchProgress_.emplace(size_.bytes, console_.Now());
    searchProgress_->SetLabel("block lists");
  }
  const ExtBlockLists lists = ExtBlockLists::Find(bytes, geometry, &ShowSearchProgress, this);
  if (searchProgress_) console_.WriteError("\n");
  searchProgress_.reset();
  if (stopSignal_ == 0) stopSignal_ = console_.StopSignal();
  std::vector<SourceRun> taken = reassembly_.SortedTaken();
  std::vector<ReassemblyInput::Incomplete> still;
  std::size_t rebuilt = 0;
  for (const ReassemblyInput::Incomplete& piece : left) {
    std::vector<SourceRun> proven;
    std::size_t proofs = 0;
    if (stopSignal_ == 0) {
      for (const std::vector<SourceRun>& way : lists.WaysFrom(bytes, piece.start)) {
        std::vector<SourceRun> cut = RunsCutToWholeImage(bytes, way, geometry.size);
        if (cut.empty() || Overlaps(std::span(cut).subspan(1), taken)) continue;
        ++proofs;
        proven = std::move(cut);
      }
    }
    if (proofs != 1) {
      still.push_back(piece);
      continue;
    }
    if (CardResult failed =
            WriteJoinedPiece(piece, proven, geometry, bytes, JoinSource::kBlockLists)) {
      return failed;
    }
    taken.insert(taken.end(), proven.begin(), proven.end());
    std::sort(taken.begin(), taken.end(),
              [](const SourceRun& a, const SourceRun& b) { return a.start < b.start; });
    ++rebuilt;
    stopSignal_ = console_.StopSignal();
  }
  searchBytesRead_ = bytes.BytesRead();
  left = std::move(still);
  if (rebuilt > 0 && !options_.quiet) {
    console_.WriteError(RebuiltLine(rebuilt, "the block lists their deleted files left"));
  }
  return std::nullopt;
}
