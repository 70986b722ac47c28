/*
 * Decodes each candidate rest behind the image's fragments so far and lets the number that prove
 * settle the outcome, which Run then reads to take the rest, try a middle fragment or stop
 * following the image.
 */
#include <algorithm>

#include "card/fragment_search.h"
#include "card/source_runs_reader.h"
#include "jpeg/jpeg_join_proof.h"

// The proof of each rest that ended an image's decode.

void FragmentSearch::Prove(Image& image) {
  FragmentSearchOutcome& outcome = image.outcome;
  // The kind stays as it was: on kNoneFound, Run goes on to ProvenMiddle.
  if (outcome.candidates.empty()) return;
  std::size_t proven = 0;
  for (FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    if (StopAsked()) return;
    std::vector<SourceRun> runs = RunsTo(image, candidate.firstEnd);
    runs.push_back(candidate.rest);
    SourceRunsReader joined(source_, runs, std::span(buffer_).first(64 * 1024));
    const auto kept = std::find_if(image.kept.begin(), image.kept.end(), [&](const KeptState& k) {
      return k.boundary == candidate.firstEnd;
    });
    KeepDecodeTables(*image.layout);
    const JpegJoinProof proof = ProveJpegJoin(joined, *image.layout, kept->decoder.mcus());
    if (!proof.available) {
      outcome.kind = FragmentSearchOutcome::Kind::kNoProof;
      return;
    }
    candidate.proven = proof.decodedClean && proof.continuous;
    if (candidate.proven) {
      ++proven;
      // A later proven candidate overwrites these runs, so with two proven they are cleared below
      // and neither is joined; with one, Run takes the last run as the rest.
      outcome.runs.assign(runs.begin(), runs.end());
    }
  }
  if (proven == 1) {
    outcome.kind = FragmentSearchOutcome::Kind::kJoined;
  } else {
    outcome.runs.clear();
    outcome.kind = proven == 0 ? FragmentSearchOutcome::Kind::kNoneProven
                               : FragmentSearchOutcome::Kind::kAmbiguous;
  }
}
