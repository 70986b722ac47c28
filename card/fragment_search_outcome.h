#pragma once

#include <cstdint>
#include <vector>

#include "card/cluster_geometry.h"

// What the search made of one incomplete image.
struct FragmentSearchOutcome {
  enum class Kind : std::uint8_t {
    kJoined,            // one continuation proven: `runs` holds both fragments
    kNotFollowed,       // no baseline header, or coded data the decoder cannot follow
    kNoneFound,         // no run of clusters continues the decode to its end
    kNoneProven,        // runs ended the decode, but none passed the proof
    kTooManyFragments,  // its fragments ran to kMostFragments, coded data still to go
    kAmbiguous,         // more than one passed: none is taken; `candidates` names them
    kShared,            // its one proven run is another image's too: neither is taken
    kNoProof,           // this build has no libjpeg: nothing is joined
    kNotSearched,       // the search stopped before this image's outcome was known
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
