#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/fragment_search_outcome.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

// What the fragment search (FragmentSearch) holds of each incomplete image
// while it looks for the image's rest.

// The decoder's state at a cluster boundary of the image's first (or
// last) fragment: where that fragment may end.
struct FragmentKeptState {
  std::uint64_t boundary;
  JpegScanDecoder decoder;
  // The coded data in the cluster before the boundary could be a photo's
  // (CouldBeCodedData): not one value throughout, no marker that cannot
  // stand there. A boundary past the last kKeptStates is tried only so.
  bool afterCodedData = true;
  // Before the last kKeptStates: the end of a first fragment followed by
  // a rest only, never by a middle fragment. A rest must end with the
  // frame's exact MCU count, a middle only break at a cluster's end,
  // which a wrong run does far more often: each such state would be
  // another chance for one to pass the proof of a middle's joint.
  bool beforeTheLast = false;
};
// A run of clusters that continued an image's decode and then broke: a
// middle fragment, if its joint proves, and the decoder's state at its
// end (with the follower's own MCU count).
struct FragmentMiddle {
  std::uint32_t kept;
  SourceRun run;
  JpegScanDecoder decoder;
};
// Where an image is in its window during a sweep.
enum class FragmentWindow : std::uint8_t { kWaiting, kActive, kDone };
// One incomplete image: its fragments so far, its kept states, its window
// and what the search made of it.
struct FragmentImage {
  std::uint64_t start = 0;
  std::uint64_t breakOffset = 0;
  bool followed = false;
  // The fragments proven so far before the one that ends at a kept
  // state's boundary, and where that one starts.
  std::vector<SourceRun> fragments;
  std::uint64_t lastStart = 0;
  // The middle fragments of a pass: those nearest forward of the last
  // fragment's end (wrapping round at the source's end), and those
  // nearest before it.
  std::vector<FragmentMiddle> middles;
  std::vector<FragmentMiddle> middlesBefore;
  // Shared by the images whose layouts differ only in where their
  // headers end (a camera's photos of one size).
  std::shared_ptr<const JpegCodedLayout> layout;
  // Images of one coding share a number; an image with restart
  // intervals has one of its own.
  std::uint32_t coding = 0;
  std::vector<FragmentKeptState> kept;
  FragmentSearchOutcome outcome;
  // Where in its window a sweep is, where the window begins and ends,
  // and what is left of it.
  FragmentWindow window = FragmentWindow::kDone;
  std::uint64_t windowFrom = 0;
  std::uint64_t windowUntil = 0;
  std::uint32_t runsLeft = 0;
  std::uint32_t clustersLeft = 0;
  // The end of the last candidate cluster it took: the next one begins
  // another run unless it starts there.
  std::uint64_t lastCandidateEnd = 0;
  // Some pass had candidates past its window.
  bool windowSpent = false;
  // Its first fragment runs to the data area's end: the window after it
  // begins at the data area's start, where allocation wraps round to.
  bool wraps = false;
  // On ext2/3: its file's blocks in line (InlineBlockMapRuns), where its
  // decode along them ends with the frame's MCUs, and the MCUs decoded
  // at each joint.
  std::vector<SourceRun> inlineRuns;
  std::vector<std::uint32_t> inlineJointMcus;
  // Where its first scan's coded data begins in the source.
  std::uint64_t codedStart = 0;
  // A header split at a cluster's end (HeaderSplitAtCluster): where its
  // first fragment ends, and where the cluster lies whose bytes continue
  // the header (0 where none was found).
  std::uint64_t headerEnd = 0;
  std::uint64_t headerRest = 0;
};
