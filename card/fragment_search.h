#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/fragment_courses.h"
#include "card/fragment_image.h"
#include "card/fragment_search_outcome.h"
#include "card/joined_cluster_size.h"
#include "card/source_bytes.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

// Finds the rest of each incomplete JPEG image (its header is sound, its
// coded data broke) in the source, for one cluster geometry:
//   1. Each image is decoded from its start as far as its coded data stays
//      valid; the decoder's state is kept at each cluster boundary up to
//      kLateBreakBytes before the break (after a cluster that could be
//      coded data), and at the last kKeptStates (the first fragment ends on
//      one of them: the bytes after its end may decode on for a while).
//      An image whose header was split at a cluster's end inside its Exif
//      or JFIF segment (HeaderSplitAtCluster) first has the rest of its
//      header found (see card/fragment_split_header.cc), and its coded
//      data decoded from there.
//   2. Two sweeps of the source, front to back. A candidate is a cluster
//      that lies in no claimed run (see 4) and could be coded data at all
//      (no marker that cannot stand in it, not one byte value throughout).
//      Each image has a window of candidates: the first runs of them after
//      its first fragment's end (the first sweep, which reads the whole
//      source and notes where every run of candidates begins), and the last
//      runs before it (the second sweep, which reads only where some
//      window lies). At each candidate in an image's window, each kept
//      state resumes with the cluster's bytes, and goes on with the next
//      clusters while it stays valid, until it ends with the frame's MCU
//      count or breaks; courses of one coding merge, so that a course that
//      starts inside a run already followed costs little.
//   3. Each run that ended the decode is proven by decoding the joined
//      image with libjpeg and measuring the seam (ProveJpegJoin); exactly
//      one proven run is a join; more than one is none. A run that broke
//      at a cluster's end and proves as a middle fragment is followed in
//      another pass of two sweeps, which read only where the windows after
//      and before it lie. The middles proven are the kMiddlesKept nearest
//      after the fragment before (wrapping round at the source's end), and
//      the kMiddlesKept nearest before it: exactly one of all that proves
//      is taken. A photo whose chain reaches kMostFragments with a middle
//      still proven is told so (kTooManyFragments).
//   On ext2/3, before the sweeps, each image whose break lies past its
//      file's direct blocks is decoded along its blocks in line (past the
//      indirect blocks among them, which the decoder may read through):
//      where that ends with the frame's MCUs and every joint proves, it is
//      joined so. An image still sound at the data area's end (cut by it,
//      as FAT's allocation wraps round) has its window after it begin at
//      the data area's start.
//   4. Each cluster belongs to one photo at most: a run that two images
//      prove (the rest, or a middle fragment) joins neither, and no run may
//      overlap a complete image, an incomplete one's first fragment (from
//      its start up to its break, followed or not), or a fragment joined
//      already.
// Cost: the images share budgets of course starts (kRunsBudget runs, twice
// the source's clusters), so that the courses started grow with the source
// and with the images, not with their product; the reads are the source
// once, the second sweep's windows (once more at most), the later passes'
// windows and one read of each candidate for its proof (of a middle, up to
// twice kMiddlesKept per image and pass: those nearest each way). An image whose
// window left candidates out is told (windowSpent), as is one whose courses
// were dropped at the bounds on live courses and followers. The decode in
// line reads each such image's span once more; its proofs decode the join
// once per joint (a joint every 256 KiB of 1 KiB blocks, every 4 MiB of
// 4 KiB ones), so that their time grows with the photo's size times its
// joints.
// A split header costs a linear read of its window each way, once per
// such image (see card/fragment_split_header.cc).
// Memory: per image, its layout (its Huffman tables, 7 KiB, shared by the
// images of one coding and frame size) and up to kMostKeptStates kept
// decoder states (160 bytes each); the live courses, at most kLiveBound of
// about 8.5 KiB each (4.3 MiB); where each run of candidates begins, 8
// bytes each, at most kMostRunStarts; one read buffer of 1 MiB; per image
// on ext2/3, its runs in line up to its end (16 bytes each, one per
// indirect block).
class FragmentSearch {
 public:
  // `taken` lists the complete images' runs.
  FragmentSearch(SourceBytes& source, const ClusterGeometry& geometry,
                 std::span<const SourceRun> taken);
  ~FragmentSearch();

  // Step 1 for the image that starts at `start`, whose piece the pass ended
  // at `pieceEnd`: no continuation of any image may lie in its first
  // fragment, up to where its decode breaks, or up to `pieceEnd` where it
  // cannot be decoded.
  void AddIncomplete(std::uint64_t start, std::uint64_t pieceEnd = 0);
  // Steps 2 to 4. `progress` is told how far the pass under way has read,
  // from time to time (at least every few clusters: a figure lower than
  // the last begins another pass), and answers whether to go on; it
  // may be null. A search told to stop ends at once: the joins proven in
  // its earlier passes stand, and the other images are kNotSearched.
  using Progress = bool (*)(std::uint64_t done, void* context);
  std::vector<FragmentSearchOutcome> Run(Progress progress, void* context);

  // The states kept per image: at each cluster boundary up to
  // kLateBreakBytes before the break whose cluster could be coded data, and
  // at the last kKeptStates before it however far. The bytes after a
  // fragment's true end are another file's, and may decode on for a while
  // before they break: another photo's coded data, from anywhere in it,
  // under a photo's state does for some 140 bytes at the median, for more
  // than 512 in more than one case of five, more than 1 KiB in one of
  // seven, more than 2 KiB in one of ten (20000 such pairs of the density
  // bench's 200 smaller photos; most of the longest under the same tables,
  // which decode on until the frame's MCUs run out or the other photo
  // ends). No byte before the break is known to be the photo's own rather
  // than such bytes (a restart marker would be, but most photos have
  // none): its first fragment may end on any of these boundaries. Each
  // kept state starts a course at each candidate, and each is another
  // chance for a wrong run to end with the frame's exact MCU count and be
  // left to the proof: 2 KiB bounds them at 5 boundaries of 512-byte
  // clusters, 3 of 1 KiB, and leaves the 2 last of 4 KiB or larger as
  // they were.
  static constexpr std::size_t kKeptStates = 2;
  static constexpr std::uint64_t kLateBreakBytes = 2048;
  static constexpr std::size_t kMostKeptStates =
      std::max<std::size_t>(kKeptStates, kLateBreakBytes / kSmallestTriedClusterSize + 1);
  // Middle fragments kept per image each way (the nearest forward and the
  // nearest before), and the fragments a photo may be joined from.
  static constexpr std::size_t kMiddlesKept = 8;
  static constexpr std::size_t kMostFragments = 8;
  static constexpr std::size_t kLiveBound = 512;
  // An image's courses start in each pass only at the candidate clusters
  // (that lie in no claimed run and could be coded data) nearest its last
  // fragment's end: the first runs of them after it, and the last runs
  // before it. The images share budgets of runs and of twice the source's
  // clusters, each way; each image gets at least these.
  static constexpr std::uint32_t kWindowRuns = 8;
  static constexpr std::uint32_t kWindowClusters = 1024;
  static constexpr std::uint64_t kRunsBudget = 4096;
  static constexpr std::size_t kMostRunStarts = std::size_t{1} << 20;
  // How far after and before a split header's joint its rest is looked for.
  static constexpr std::uint64_t kHeaderRestBytes = std::uint64_t{64} << 20;
  // Gives every image a window of the whole source (a resumed search of
  // the images that a window left not fully searched).
  void WidenWindows() { wideWindows_ = true; }

 private:
  // The header of an image, its APPn segments (Exif, with a thumbnail; a
  // FlashPix preview) and tables included, is read whole up to this many
  // bytes.
  static constexpr std::size_t kHeaderBytes = 256 * 1024;
  using KeptState = FragmentKeptState;
  using Middle = FragmentMiddle;
  using Window = FragmentWindow;
  using Image = FragmentImage;
  // A pass sweeps the source twice, front to back: for the windows after
  // each image's last fragment (the first pass reads all of the source
  // then, and notes where each run of candidates begins), and for those
  // before it, which read only the runs they hold.
  enum class Sweep : std::uint8_t { kAfterNoting, kAfter, kBefore };
  using Follower = CourseFollower;
  using SavedState = CourseSavedState;
  using Live = LiveCourse;
  static constexpr std::size_t kFollowers = kCourseFollowers;

  void DecodeFirstFragment(Image& image);
  // The layout of an image whose header was split at a cluster's end, once
  // the one cluster is found whose bytes continue it (see SplitHeaderRest).
  // (The pieces of that search: card/fragment_split_header.cc.)
  std::optional<JpegCodedLayout> JoinSplitHeader(Image& image,
                                                 std::span<const std::uint8_t> header);
  std::optional<std::uint64_t> SplitHeaderRest(Image& image, std::span<const std::uint8_t> first,
                                               std::uint64_t joint, std::uint64_t breakAt);
  std::optional<std::uint64_t> ThumbnailJoint(const Image& image,
                                              std::span<const std::uint8_t> segmentHead,
                                              std::uint64_t earliest, std::uint64_t last,
                                              std::uint64_t shift, std::uint64_t identified);
  void FindRests(std::span<const std::uint8_t> first, std::uint64_t from, std::uint64_t until,
                 std::uint64_t breakInRest, std::vector<std::uint64_t>* lined);
  bool HeaderLinesUp(std::span<const std::uint8_t> first, std::uint64_t rest);
  void ProveSplitHeaderWhole(Image& image, std::uint64_t end);
  // Decodes the image along its file's blocks in line, when the file
  // system puts block maps among a file's data (ext2/3): the maps make
  // gaps of a block or two at known places, which the decoder may read
  // through without breaking (a map of small block numbers decodes as
  // codes of zeros), so that its break lies far past the first joint.
  void DecodeInline(Image& image);
  // Proves each image's in-line join, joint by joint, before the sweeps;
  // an image proven so is joined and not searched further. Two whose runs
  // overlap are shared, and neither is joined.
  void ProveInline();
  // Of the states kept up to the break, lets go of those more than
  // kLateBreakBytes before it, and of those after a cluster that could not
  // be coded data, but for the last kKeptStates.
  void KeepLateBreakStates(Image& image);
  // Where the decode of a first fragment stops: the data area's end.
  std::uint64_t DataEnd() const;
  // Frees what an image no longer followed holds.
  void Release(Image& image);
  std::shared_ptr<const JpegCodedLayout> SharedLayout(const JpegCodedLayout& layout);
  // Gives every followed image its window for the sweep.
  void OpenWindows(Sweep sweep);
  // Makes the images whose window begins at or before `offset` active.
  void AdmitWaiting(std::uint64_t offset);
  // The decoding tables of a layout (some 64 KiB) are there while its
  // decoders run, and let go of while its images wait, once more than
  // kDecodeTablesKept layouts hold them.
  void KeepDecodeTables(const JpegCodedLayout& layout);
  void LetGoOfIdleDecodeTables();
  // Notes a candidate cluster: where a run of them begins.
  void NoteCandidate(std::uint64_t offset);
  // Each image's share of the budgets.
  void SizeWindows();
  // Whether a course of `image` may start at the candidate cluster at
  // `offset`; takes it from the window.
  bool TakeIntoWindow(Image& image, std::uint64_t offset);
  // Where the next cluster at or after `offset` lies that some image's
  // window holds, if any.
  std::optional<std::uint64_t> NextWindow(std::uint64_t offset) const;
  // Adds `run` to the runs no continuation may touch.
  void Claim(SourceRun run);
  // Whether the cluster at `offset` touches a claimed run.
  bool InTaken(std::uint64_t offset) const;
  void TakeCluster(std::uint64_t offset, std::span<const std::uint8_t> cluster);
  // Records the followers whose count ends at the frame's.
  void TakeEnd(const Live& live);
  // Joins the live entries of one image on one course into one.
  void MergeCourses();
  void Prove(Image& image);
  bool StopAsked();
  // Where a course breaks, or meets a complete image, at `clusterStart`:
  // each follower that took whole clusters has a middle fragment.
  void TakeMiddles(const Live& live, std::uint64_t clusterStart);
  // Keeps `middle` among the image's nearest forward, and among those
  // nearest before where it lies before the last fragment's end.
  void KeepNearMiddle(Image& image, const Middle& middle);
  // After a pass: the one middle fragment of an image with no proven rest
  // that proves, if exactly one does.
  const Middle* ProvenMiddle(Image& image);
  // The image goes on from that fragment's end in the next pass.
  void ChainMiddle(Image& image, const Middle& middle);
  // What each image took in a pass: a rest or a middle fragment. Those that
  // overlap another's are given up, the rest claimed.
  struct Take {
    std::uint32_t image;
    SourceRun run;
    const Middle* middle;  // null for a rest
  };
  void SettleTakes(std::vector<Take>& takes);
  // False when `progress` asked the pass to stop.
  bool Pass(bool first, Progress progress, void* context);
  bool RunSweep(Sweep sweep, Progress progress, void* context);
  std::vector<SourceRun> RunsTo(const Image& image, std::uint64_t firstEnd) const;
  std::int64_t ToGo(const Live& live) const;

  SourceBytes& source_;
  ClusterGeometry geometry_;
  // The runs no continuation may touch, sorted and disjoint: the complete
  // images, the incomplete ones' first fragments, the fragments joined.
  std::vector<SourceRun> claimed_;
  std::vector<Image> images_;
  // Each distinct layout once.
  std::vector<std::shared_ptr<const JpegCodedLayout>> layouts_;
  static constexpr std::size_t kDecodeTablesKept = 64;
  // About how many layouts hold their decoding tables.
  std::size_t decodeTablesKept_ = 0;
  std::vector<Live> live_;
  std::vector<std::uint32_t> order_;
  // The images in a window, and all followed ones by where their window
  // after their last fragment begins, with the first not yet there.
  std::vector<std::uint32_t> active_;
  std::vector<std::uint32_t> waiting_;
  std::size_t nextWaiting_ = 0;
  Sweep sweep_ = Sweep::kAfterNoting;
  // Where each run of candidate clusters begins, in order, as the first
  // sweep found them (8 bytes each, at most kMostRunStarts), and where the
  // last candidate it met ends.
  std::vector<std::uint64_t> runStarts_;
  bool runStartsLost_ = false;
  std::uint64_t lastCandidateEnd_ = 0;
  bool wideWindows_ = false;
  // Run's, for the proofs between the sweeps, and whether it said stop.
  Progress progress_ = nullptr;
  void* context_ = nullptr;
  bool stopAsked_ = false;
  std::uint32_t windowRuns_ = kWindowRuns;
  std::uint32_t windowClusters_ = kWindowClusters;
  std::uint64_t currentCluster_ = 0;
  std::vector<std::uint8_t> buffer_;
};
