#include "card/card_run_steps.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace {

// Why the search made no join of a photo it looked at in full, in the
// report's words; empty where the outcome is no such reason.
std::string_view WhyNotJoined(FragmentSearchOutcome::Kind kind) {
  switch (kind) {
    case FragmentSearchOutcome::Kind::kNotFollowed:
      return "coding-not-followed";
    case FragmentSearchOutcome::Kind::kNoneFound:
      return "no-continuation";
    case FragmentSearchOutcome::Kind::kNoneProven:
      return "none-proven";
    case FragmentSearchOutcome::Kind::kTooManyFragments:
      return "too-many-fragments";
    default:
      return {};
  }
}

}  // namespace

// After the pass, when photos broke off with a sound header: the source is
// read again, front to back, for the rest of each (FragmentSearch), with
// the clusters of each file system libtsk opened in turn (or the one the
// source's first boot sector tells), else with each common size in turn;
// each proven join becomes a piece of its own that replaces the broken one.
// A photo that two continuations prove (or whose one proves for another
// photo too) stays incomplete under every size. A run with no such photo
// never gets here.
CardResult CardRun::Reassemble() {
  if (options_.type != PieceType::kJpeg || !options_.reassemble || reassembly_.Empty() ||
      !size_.known || !JpegJoinProofAvailable()) {
    return std::nullopt;
  }
  // The pass is over and its pieces are in: its buffers go before the
  // search takes its own; what it found unreadable stays for the tail.
  if (reader_) {
    reader_->StopReading();
    for (const UnreadableRange& range : reader_->Unreadable()) {
      AddUnreadable(earlierUnreadable_, range);
    }
    reader_.reset();
  }
  MediaSourceBytes bytes(*media_, size_.bytes);
  std::vector<ClusterGeometry> geometries = SourceClusterGeometries(fileSystems_, bytes);
  const std::optional<ClusterGeometry> found =
      geometries.empty() ? std::nullopt : std::optional(geometries.front());
  if (geometries.empty()) {
    for (const std::uint32_t tried : kTriedClusterSizes) geometries.push_back({tried, 0, "none"});
  }
  std::vector<ReassemblyInput::Incomplete> left = reassembly_.IncompletePieces();
  if (!searchOnly_.empty()) {
    std::erase_if(left, [&](const ReassemblyInput::Incomplete& piece) {
      return std::find(searchOnly_.begin(), searchOnly_.end(), piece.filename) == searchOnly_.end();
    });
  }
  if (CardResult failed = RebuildFromRecords(left, found, bytes)) return failed;
  for (const ClusterGeometry& geometry : geometries) {
    if (!geometry.inlineBlockMaps) continue;
    if (CardResult failed = RebuildFromBlockLists(left, geometry, bytes)) return failed;
  }
  if (stopSignal_ != 0) return ReportFinishedPieces();
  if (left.empty()) {
    searchBytesRead_ = bytes.BytesRead();
    return ReportFinishedPieces();
  }
  if (!options_.quiet) {
    console_.WriteError("markcard: reading " + Quoted(options_.source) + " again for the rest of " +
                        std::to_string(left.size()) +
                        (left.size() == 1 ? " incomplete photo\n" : " incomplete photos\n"));
  }
  // The photos some search left before it had looked at every continuation.
  std::vector<std::string> notFullySearched;
  // Why each photo still left got no join, as the cluster sizes tried so far
  // tell it: a proof refused at any size says the most, and a chain of
  // proven fragments longer than the search joins says more than a size at
  // which nothing continued.
  std::map<std::string, std::string_view> whyNotJoined;
  CardResult result;
  for (std::size_t tried = 0; tried < geometries.size() && !left.empty(); ++tried) {
    const ClusterGeometry& geometry = geometries[tried];
    // What the sizes tried before joined is in the report, and taken, as
    // are the first fragments of the photos no longer searched.
    if (CardResult failed = ReportFinishedPieces()) return failed;
    std::vector<SourceRun> taken = reassembly_.SortedTaken();
    for (const ReassemblyInput::Incomplete& piece : reassembly_.IncompletePieces()) {
      if (std::none_of(left.begin(), left.end(), [&](const ReassemblyInput::Incomplete& searched) {
            return searched.filename == piece.filename;
          })) {
        taken.push_back({piece.start, std::max(piece.end, piece.start + 1)});
      }
    }
    searchRead_ = SearchRead{tried + 1, geometries.size(), geometry.size, 0, 1};
    if (progress_) {
      searchProgress_.emplace(size_.bytes, console_.Now());
      searchProgress_->SetLabel(SearchLabel());
    }
    FragmentSearch search(bytes, geometry, taken);
    // Resumed for the photos an earlier search left not fully searched:
    // those few are searched against every candidate.
    if (!searchOnly_.empty()) search.WidenWindows();
    for (const ReassemblyInput::Incomplete& piece : left) {
      search.AddIncomplete(piece.start, piece.end);
    }
    const std::vector<FragmentSearchOutcome> outcomes = search.Run(&ShowSearchProgress, this);
    if (searchProgress_) console_.WriteError("\n");
    searchProgress_.reset();
    // The search looked at the stop flag as it went, and ended where it was
    // asked to: what it proved before stands.
    if (stopSignal_ == 0) stopSignal_ = console_.StopSignal();
    if (outcomes.size() != left.size()) break;
    std::vector<ReassemblyInput::Incomplete> still;
    for (std::size_t at = 0; at < left.size(); ++at) {
      const FragmentSearchOutcome& outcome = outcomes[at];
      if (outcome.kind == FragmentSearchOutcome::Kind::kJoined) {
        std::erase(notFullySearched, left[at].filename);
        result = WriteJoinedPiece(left[at], outcome.runs, geometry, bytes, JoinSource::kSearch);
        if (result || (stopSignal_ = console_.StopSignal()) != 0) break;
        continue;
      }
      if (outcome.kind == FragmentSearchOutcome::Kind::kAmbiguous ||
          outcome.kind == FragmentSearchOutcome::Kind::kShared) {
        TellAmbiguous(left[at], outcome);
        std::erase(notFullySearched, left[at].filename);
        continue;
      }
      if (!outcome.SearchedFully() && std::find(notFullySearched.begin(), notFullySearched.end(),
                                                left[at].filename) == notFullySearched.end()) {
        notFullySearched.push_back(left[at].filename);
      }
      std::string_view& why = whyNotJoined[left[at].filename];
      const std::string_view now = WhyNotJoined(outcome.kind);
      if (why != "none-proven" && !now.empty() &&
          (why != "too-many-fragments" || now == "none-proven")) {
        why = now;
      }
      still.push_back(left[at]);
    }
    searchBytesRead_ = bytes.BytesRead();
    if (result || stopSignal_ != 0) break;
    left = std::move(still);
  }
  searchBytesRead_ = bytes.BytesRead();
  if (result == std::nullopt && stopSignal_ == 0) {
    for (const ReassemblyInput::Incomplete& piece : left) {
      const std::string_view why = whyNotJoined[piece.filename];
      if (why.empty() || std::find(notFullySearched.begin(), notFullySearched.end(),
                                   piece.filename) != notFullySearched.end()) {
        continue;
      }
      unjoined_.push_back({piece.filename, std::string(why)});
    }
  }
  notSearched_ = std::move(notFullySearched);
  if (result) return result;
  // The search saw zeros where the source had ended: what it did not find
  // may lie there. The report stays without its end, for --resume.
  if (bytes.Ended()) {
    return CardFailure{Quoted(options_.source) +
                           " ended during the search for the rest of broken photos, before its " +
                           std::to_string(size_.bytes) + " bytes",
                       io_code::kOk,
                       "it shrank while it was read; once it is whole again, go on with --resume"};
  }
  if (!notSearched_.empty() && !options_.quiet && stopSignal_ == 0) {
    console_.WriteError(
        "markcard: " + std::to_string(notSearched_.size()) +
        (notSearched_.size() == 1 ? " incomplete photo was" : " incomplete photos were") +
        " not fully searched (more clusters could hold a rest than its share of the search); "
        "--resume searches them against every one\n");
  }
  return ReportFinishedPieces();
}

// A photo left incomplete because its join is not sure: more than one
// continuation proves, or its one proves for another photo as well.
void CardRun::TellAmbiguous(const ReassemblyInput::Incomplete& piece,
                            const FragmentSearchOutcome& outcome) {
  AmbiguousJoin join{piece.filename, {}};
  std::string told = "markcard: " + piece.filename + " stays incomplete: " +
                     (outcome.kind == FragmentSearchOutcome::Kind::kShared
                          ? "its continuation proves for another photo as well, at"
                          : "more than one continuation proves, at");
  for (const FragmentSearchOutcome::Candidate& candidate : outcome.candidates) {
    if (!candidate.proven) continue;
    join.candidates.push_back(candidate.rest.start);
    told += " " + std::to_string(candidate.rest.start);
  }
  if (!options_.quiet) console_.WriteError(told + "\n");
  const bool named =
      std::any_of(ambiguousJoins_.begin(), ambiguousJoins_.end(),
                  [&](const AmbiguousJoin& earlier) { return earlier.piece == join.piece; });
  if (!named && !join.candidates.empty()) ambiguousJoins_.push_back(std::move(join));
}

// The fragments in order go into a piece of their own, under the temporary
// name and placed as any piece is; its record names the piece it replaces.
CardResult CardRun::WriteJoinedPiece(const ReassemblyInput::Incomplete& piece,
                                     const std::vector<SourceRun>& runs,
                                     const ClusterGeometry& geometry, MediaSourceBytes& bytes,
                                     JoinSource from) {
  const std::uint64_t unreadableBefore = bytes.UnreadableBytes();
  if (CardResult failed = piece_.Begin(runs.front().start)) return failed;
  PieceRecord shape;
  shape.replaces = piece.filename;
  shape.clusterSize = JoinedClusterSize(runs, geometry);
  shape.clusterSizeFrom = geometry.fileSystem;
  shape.joinedFrom = from;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint64_t fileOffset = 0;
  for (const SourceRun& run : runs) {
    for (std::uint64_t at = run.start; at < run.end;) {
      const std::span<std::uint8_t> chunk = std::span(buffer).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), run.end - at)));
      bytes.ReadAt(at, chunk);
      const CardResult appended = piece_.Append(chunk, false);
      // The workers read the bytes where they lie: the buffer is neither
      // filled again nor let go before they are done with them.
      WaitForWorkers();
      if (appended) return appended;
      at += chunk.size();
    }
    shape.runs.push_back(ByteRun{fileOffset, run.start, run.end - run.start, false});
    fileOffset += run.end - run.start;
  }
  if (bytes.UnreadableBytes() != unreadableBefore) {
    // A join is proven only on bytes that were read: the piece stays broken.
    piece_.Abandon();
    if (HasWorkers()) awaitingWorkers_.emplace_back();
    return std::nullopt;
  }
  shape.imageLength = fileOffset;
  return FinishPiece(&shape);
}

// The meter of the search shows the pass under way: each pass reads the
// source from its start again, and begins a meter of its own, so that no
// figure goes back and no rate is made of a fall.
bool CardRun::ShowSearchProgress(std::uint64_t done, void* run) {
  CardRun& self = *static_cast<CardRun*>(run);
  SearchRead& read = self.searchRead_;
  if (done < read.done) {
    ++read.pass;
    if (self.searchProgress_) {
      self.console_.WriteError("\n");
      self.searchProgress_.emplace(self.size_.bytes, self.console_.Now());
      self.searchProgress_->SetLabel(self.SearchLabel());
    }
  }
  read.done = done;
  if (self.searchProgress_) {
    const unsigned columns = self.console_.ErrorColumns();
    if (std::optional<std::string> line =
            self.searchProgress_->Update(done, self.pieces_, self.console_.Now(), columns)) {
      self.console_.WriteError(*line);
    }
  }
  self.stopSignal_ = self.console_.StopSignal();
  return self.stopSignal_ == 0;
}

// "search 4 KiB (1 of 8), sweep 2:": which cluster size the search tries,
// and which of its sweeps the meter shows (each reads the source front to
// back, the first whole, the later ones where some photo's window lies).
std::string CardRun::SearchLabel() const {
  const std::uint32_t size = searchRead_.clusterSize;
  std::string label = "search " + (size >= 1024 ? std::to_string(size / 1024) + " KiB"
                                                : std::to_string(size) + " B");
  if (searchRead_.geometries > 1) {
    label += " (" + std::to_string(searchRead_.geometry) + " of " +
             std::to_string(searchRead_.geometries) + ")";
  }
  return label + ", sweep " + std::to_string(searchRead_.pass) + ":";
}
