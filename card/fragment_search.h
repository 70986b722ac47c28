#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

// What the search made of one incomplete image.
struct FragmentSearchOutcome {
  enum class Kind : std::uint8_t {
    kJoined,       // one continuation proven: `runs` holds both fragments
    kNotFollowed,  // no baseline header, or coded data the decoder cannot follow
    kNoneFound,    // no run of clusters continues the decode to its end
    kNoneProven,   // runs ended the decode, but none passed the proof
    kTooManyFragments,  // its fragments ran to kMostFragments, coded data still to go
    kAmbiguous,    // more than one passed: none is taken; `candidates` names them
    kShared,       // its one proven run is another image's too: neither is taken
    kNoProof,      // this build has no libjpeg: nothing is joined
    kNotSearched,  // the search stopped before this image's outcome was known
  };
  Kind kind = Kind::kNoneFound;
  std::uint64_t imageStart = 0;
  // Where the coded data of the first fragment stopped being valid.
  std::uint64_t breakOffset = 0;
  // The fragments in order, once joined.
  std::vector<SourceRun> runs;
  // The continuations that ended the decode (first fragment end, rest).
  struct Candidate {
    std::uint64_t firstEnd;
    SourceRun rest;
    bool proven;
  };
  std::vector<Candidate> candidates;
  // The continuations dropped for want of room (the live courses, or the
  // followers of one course, were at their bound): a join may have been
  // missed, and a search of fewer images at once may find it.
  std::uint64_t dropped = 0;
  // The continuations that met one already followed from an earlier start:
  // each begins inside a run of clusters that decodes from an earlier one.
  std::uint64_t refused = 0;

  // Candidate clusters lay past the window the search gives each image.
  bool windowSpent = false;

  // Whether the search looked at every continuation it could have.
  bool SearchedFully() const { return dropped == 0 && !windowSpent && kind != Kind::kNotSearched; }
};

// Finds the rest of each incomplete JPEG image (its header is sound, its
// coded data broke) in the source, for one cluster geometry:
//   1. Each image is decoded from its start as far as its coded data stays
//      valid; the decoder's state is kept at each cluster boundary up to
//      kLateBreakBytes before the break (after a cluster that could be
//      coded data), and at the last kKeptStates (the first fragment ends on
//      one of them: the bytes after its end may decode on for a while).
//      An image whose header was split at a cluster's end inside its Exif
//      or JFIF segment (HeaderSplitAtCluster) first has the rest of its
//      header found: each cluster up to kHeaderRestBytes after or before
//      the last boundary before the walk's break is tried, by walking the
//      header over the first fragment's bytes and the cluster's on. The
//      segment's length is exact, so only the true rest (or a copy of it)
//      puts the next marker, and every one after, where the walk looks; a
//      cluster whose byte there is no FF is passed over in one linear read.
//      Every boundary inside the segment lines up alike, at one shift: the
//      joint is the last one at which the segment's thumbnail decodes whole
//      (the last before the break where the segment holds no baseline
//      thumbnail; none, and no join, where its thumbnail breaks at every
//      one: the joint lies on no boundary of this cluster size). Where exactly one rest
//      lines up, the image's coded data is decoded from there as any other
//      image's, its header's joint its first: a rest that holds the rest of
//      the image proves where libjpeg decodes the join with no warning (no
//      pixels lie before that joint, so the seam has nothing to measure);
//      two that line up join none.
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
// A split header costs, per image, one read of up to kHeaderRestBytes each
// way (a byte looked at per cluster), a header's walk for each cluster
// whose byte is FF (its length at most, a few KiB), and a read and a decode
// of the segment's thumbnail per boundary inside the segment (at most 128
// segments of 64 KiB at 512-byte clusters): linear in the window and the
// segment, once per such image.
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
  struct KeptState {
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
  struct Middle {
    std::uint32_t kept;
    SourceRun run;
    JpegScanDecoder decoder;
  };
  // Where an image is in its window during a sweep.
  enum class Window : std::uint8_t { kWaiting, kActive, kDone };
  // A pass sweeps the source twice, front to back: for the windows after
  // each image's last fragment (the first pass reads all of the source
  // then, and notes where each run of candidates begins), and for those
  // before it, which read only the runs they hold.
  enum class Sweep : std::uint8_t { kAfterNoting, kAfter, kBefore };
  struct Image {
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
    std::vector<Middle> middles;
    std::vector<Middle> middlesBefore;
    // Shared by the images whose layouts differ only in where their
    // headers end (a camera's photos of one size).
    std::shared_ptr<const JpegCodedLayout> layout;
    // Images of one coding share a number; an image with restart
    // intervals has one of its own.
    std::uint32_t coding = 0;
    std::vector<KeptState> kept;
    FragmentSearchOutcome outcome;
    // Where in its window a sweep is, where the window begins and ends,
    // and what is left of it.
    Window window = Window::kDone;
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
  // A continuation of image `image` that started at `restStart` from its
  // kept state `kept`. It has `moreToGo` more MCUs to go than its live
  // entry's decoder (0 or fewer: the decoder has the most to go).
  struct Follower {
    std::uint32_t image;
    std::uint32_t kept;
    std::int64_t moreToGo;
    std::uint64_t restStart;
    // The cluster from whose start on it has been on this course with
    // this decoder: only there is the decoder's state at a later cluster's
    // start its own.
    std::uint64_t joinedAt;
    // Joined within the current cluster from a course it was on since
    // before: that course's state where the cluster began (an index into
    // its live entry's `saved`), and how many more MCUs it had to go.
    std::int32_t saved = -1;
    std::int64_t savedMoreToGo = 0;
    // It began a few clusters after the earliest start of its image on its
    // course (see kLateStartClusters): a rest only, never a middle.
    bool late = false;
  };
  // A course that starts a few clusters before the true rest, at a cluster
  // that decodes as data (a block map, a folder's cluster: runs of zero
  // bytes decode as codes of zeros), meets the true rest's course: the
  // continuations that begin up to this many clusters after the earliest
  // are kept beside it, so that the true rest is not refused for the one
  // that took in the other cluster. Those further on begin inside a run
  // already followed, and are refused.
  static constexpr std::uint64_t kLateStartClusters = 4;
  struct SavedState {
    std::uint32_t image;
    JpegScanDecoder state;
  };
  static constexpr std::size_t kFollowers = 256;
  // The stop is looked at after this many clusters at most.
  static constexpr std::size_t kClustersPerLook = 16;
  // Continuations on one course (JpegScanDecoder::SameCourse), of images
  // of one coding (the same tables and MCU, no restart interval): they
  // decode every further byte alike and differ only in the MCUs they have
  // to go, so that one decoder, the one with the most to go, follows them
  // all. Without this, every cluster inside a true rest would start a
  // continuation that decodes to the rest's end, and every image of a
  // camera would follow that camera's every other photo: the cost would
  // grow with the square of the rest's length, and with the images.
  struct Live {
    std::uint32_t image;  // the decoder's
    std::uint32_t followerCount;
    JpegScanDecoder decoder;
    // The decoder as it was where the current cluster began.
    JpegScanDecoder atCluster;
    std::array<Follower, kFollowers> followers;
    // The states where the current cluster began of the courses merged
    // into this one within it.
    std::vector<SavedState> saved;
  };

  void DecodeFirstFragment(Image& image);
  // The layout of an image whose header was split at a cluster's end, once
  // the one cluster is found whose bytes continue it (see SplitHeaderRest).
  std::optional<JpegCodedLayout> JoinSplitHeader(Image& image, std::span<const std::uint8_t> header);
  // Where the header cut at `joint` goes on: each cluster in the window
  // after the joint is tried as the first of the rest, by walking the
  // header's structure over the first fragment's bytes and the cluster's
  // on. The split segment's length is exact, so only the true rest puts
  // the next marker, and each one after it, where the walk looks for it.
  // Where more than one lines up, none is taken (the outcome names them).
  std::optional<std::uint64_t> SplitHeaderRest(Image& image, std::span<const std::uint8_t> first,
                                               std::uint64_t joint, std::uint64_t breakAt);
  // Where in [earliest, last] the first fragment of a split header ends,
  // for a rest `shift` bytes on: every boundary in the segment lines the
  // header up alike, and the one at which the segment's thumbnail (from
  // `identified` on) decodes whole is taken, the last such; `last` where
  // the segment holds no thumbnail the decoder follows; none where one
  // breaks at every boundary (a joint on no boundary of this size's).
  std::optional<std::uint64_t> ThumbnailJoint(const Image& image, std::span<const std::uint8_t> segmentHead,
                               std::uint64_t earliest, std::uint64_t last, std::uint64_t shift,
                               std::uint64_t identified);
  // Adds to `lined` (up to two) the clusters in [from, until) whose bytes
  // on line up as the header's rest, where the walk broke `breakInRest`
  // bytes past the joint.
  void FindRests(std::span<const std::uint8_t> first, std::uint64_t from, std::uint64_t until,
                 std::uint64_t breakInRest, std::vector<std::uint64_t>* lined);
  // Whether the header's walk over `first` and the bytes from `rest` on
  // reaches the first scan's coded data.
  bool HeaderLinesUp(std::span<const std::uint8_t> first, std::uint64_t rest);
  // An image whose split header's rest holds its coded data to its end: its
  // join of two fragments proves where libjpeg decodes it with no warning
  // (no pixels lie before the joint: the seam has nothing to measure).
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

// The cluster size a join was made on: the file system's, or, where a size
// was tried without one, the largest that every joint lies on (a join found
// with 4 KiB clusters may well be one of 32 KiB).
std::uint32_t JoinedClusterSize(std::span<const SourceRun> runs, const ClusterGeometry& geometry);
