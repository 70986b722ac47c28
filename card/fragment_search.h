#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"
#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

// A run of the source's bytes, [start, end).
struct SourceRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// What the search made of one incomplete image.
struct FragmentSearchOutcome {
  enum class Kind : std::uint8_t {
    kJoined,       // one continuation proven: `runs` holds both fragments
    kNotFollowed,  // no baseline header, or coded data the decoder cannot follow
    kNoneFound,    // no run of clusters continues the decode to its end
    kNoneProven,   // runs ended the decode, but none passed the proof
    kAmbiguous,    // more than one passed: none is taken; `candidates` names them
    kNoProof,      // this build has no libjpeg: nothing is joined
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
  // The candidates dropped for want of room (the live ones were at their
  // bound): a join may have been missed.
  std::uint64_t dropped = 0;
  // The continuations that met one already followed from an earlier start,
  // past the followers one course keeps: each begins inside a run of
  // clusters that decodes from an earlier one.
  std::uint64_t refused = 0;
};

// Finds the rest of each incomplete JPEG image (its header is sound, its
// coded data broke) in the source, for one cluster geometry:
//   1. Each image is decoded from its start as far as its coded data stays
//      valid; the decoder's state is kept at each of the last cluster
//      boundaries before the break (the first fragment ends on one of them).
//   2. One read of the whole source, front to back: at each cluster that
//      lies in no complete image (nor in the image's own first fragment) and
//      could be coded data at all (no marker that cannot stand in it, not
//      one byte value throughout), each kept state resumes with the
//      cluster's bytes, and goes on with the next clusters while it stays
//      valid, until it ends with the frame's MCU count or breaks.
//   3. Each run that ended the decode is proven by decoding the joined
//      image with libjpeg and measuring the seam (ProveJpegJoin); exactly
//      one proven run is a join; more than one is none.
// Memory: per image, its layout (its Huffman tables, 7 KiB) and two kept
// decoder states (160 bytes each); the live courses, at most kLiveBound of
// about 6 KiB each (3.2 MiB); one read buffer of 1 MiB.
class FragmentSearch {
 public:
  // `taken` lists the complete images' runs, sorted and not overlapping.
  FragmentSearch(SourceBytes& source, const ClusterGeometry& geometry,
                 std::span<const SourceRun> taken);
  ~FragmentSearch();

  // Step 1 for the image that starts at `start`.
  void AddIncomplete(std::uint64_t start);
  // Steps 2 and 3. `progress` is told the bytes read so far, from time to
  // time, and answers whether to go on; it may be null. A search told to
  // stop ends at once, and its outcomes join nothing.
  using Progress = bool (*)(std::uint64_t done, void* context);
  std::vector<FragmentSearchOutcome> Run(Progress progress, void* context);

  // The states kept per image (the last cluster boundaries before the
  // break: the coded data that follows a fragment's end breaks within a
  // cluster unless it is another photo's of the same tables), and the live
  // courses at most.
  static constexpr std::size_t kKeptStates = 2;
  // Middle fragments kept per image (the nearest forward), and the fragments a
  // photo may be joined from.
  static constexpr std::size_t kMiddlesKept = 8;
  static constexpr std::size_t kMostFragments = 8;
  static constexpr std::size_t kLiveBound = 512;

 private:
  struct KeptState {
    std::uint64_t boundary;
    JpegScanDecoder decoder;
  };
  // A run of clusters that continued an image's decode and then broke: a
  // middle fragment, if its joint proves, and the decoder's state at its
  // end (with the follower's own MCU count).
  struct Middle {
    std::uint32_t kept;
    SourceRun run;
    JpegScanDecoder decoder;
  };
  struct Image {
    std::uint64_t start = 0;
    std::uint64_t breakOffset = 0;
    bool followed = false;
    // The fragments proven so far before the one that ends at a kept
    // state's boundary, and where that one starts.
    std::vector<SourceRun> fragments;
    std::uint64_t lastStart = 0;
    // The runs this image's fragments take, where no continuation may lie.
    std::vector<SourceRun> owned;
    std::vector<Middle> middles;
    std::unique_ptr<JpegCodedLayout> layout;
    // Images of one coding share a number; an image with restart
    // intervals has one of its own.
    std::uint32_t coding = 0;
    std::vector<KeptState> kept;
    FragmentSearchOutcome outcome;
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
  };
  static constexpr std::size_t kFollowers = 256;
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
  };

  void DecodeFirstFragment(Image& image);
  bool InTaken(std::uint64_t offset) const;
  void TakeCluster(std::uint64_t offset, std::span<const std::uint8_t> cluster);
  // Records the followers whose count ends at the frame's.
  void TakeEnd(const Live& live);
  // Joins the live entries of one image on one course into one.
  void MergeCourses();
  void Prove(Image& image);
  // Where a course breaks, or meets a complete image, at `clusterStart`:
  // each follower that took whole clusters has a middle fragment.
  void TakeMiddles(const Live& live, std::uint64_t clusterStart);
  // After a pass: an image with no proven rest whose one middle fragment
  // proves goes on from that fragment's end in the next pass.
  bool ChainMiddle(Image& image);
  // False when `progress` asked the pass to stop.
  bool Pass(Progress progress, void* context);
  std::vector<SourceRun> RunsTo(const Image& image, std::uint64_t firstEnd) const;
  std::int64_t ToGo(const Live& live) const;

  SourceBytes& source_;
  ClusterGeometry geometry_;
  std::vector<SourceRun> taken_;
  std::vector<Image> images_;
  std::vector<Live> live_;
  std::vector<std::uint32_t> order_;
  std::uint64_t currentCluster_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Whether a cluster's bytes could be a JPEG image's coded data: every FF is
// followed by 00, FF, a restart marker, or the end of image (past which
// anything may stand), and the bytes are not one value throughout.
bool CouldBeCodedData(std::span<const std::uint8_t> cluster);
