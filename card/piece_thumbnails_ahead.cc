/*
 * Makes looks on background threads and keeps them by file name until they are collected. Add
 * queues a job, Work carries it from waiting through under way to made, and Take or Settle removes
 * it. One mutex guards this state and is released while make_ runs.
 */
#include "card/piece_thumbnails_ahead.h"

namespace {

// What a piece's look is made from: a look made of one record serves another
// that agrees on these.
bool SameLookOf(const PieceRecord& a, const PieceRecord& b) {
  // Only whether `incomplete` is set counts, not its value.
  return a.filename == b.filename && a.size == b.size && a.imageLength == b.imageLength &&
         a.incomplete.has_value() == b.incomplete.has_value() && a.replaces == b.replaces;
}

}  // namespace

PieceThumbnailsAhead::~PieceThumbnailsAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  added_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PieceThumbnailsAhead::Add(const PieceRecord& piece) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.contains(piece.filename)) return;
    StartThreads();
    jobs_.emplace(piece.filename, Job{piece, State::kWaiting, {}});
    waiting_.push_back(piece.filename);
  }
  added_.notify_one();
}

std::optional<PieceThumbnailsAhead::Made> PieceThumbnailsAhead::Take(const PieceRecord& piece) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(piece.filename);
  if (found == jobs_.end()) return std::nullopt;
  Job& job = found->second;
  // A job still waiting passes at once: it is erased below without a result, and its name left in
  // waiting_ is skipped by Work.
  made_.wait(lock, [&job] { return job.state != State::kUnderWay; });
  std::optional<Made> made;
  if (job.state == State::kMade && SameLookOf(job.piece, piece)) made = std::move(job.made);
  jobs_.erase(found);
  return made;
}

void PieceThumbnailsAhead::Settle() {
  std::unique_lock lock(mutex_);
  // Emptied before the wait, so that no thread begins another queued look meanwhile.
  waiting_.clear();
  made_.wait(lock, [this] { return underWay_ == 0; });
  jobs_.clear();
}

bool PieceThumbnailsAhead::Empty() {
  std::lock_guard lock(mutex_);
  return jobs_.empty();
}

// Under the lock.
void PieceThumbnailsAhead::StartThreads() {
  while (threads_.size() < threadsWanted_) threads_.emplace_back([this] { Work(); });
}

void PieceThumbnailsAhead::Work() {
  std::vector<std::uint8_t> head;
  std::unique_lock lock(mutex_);
  for (;;) {
    added_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const std::string name = std::move(waiting_.front());
    waiting_.pop_front();
    const auto found = jobs_.find(name);
    // A piece taken and added again can be queued twice; the second name finds its job gone or
    // already begun.
    if (found == jobs_.end() || found->second.state != State::kWaiting) continue;
    // The job stays where it is while under way: only Take and Settle
    // remove jobs, and both wait for those under way first.
    Job& job = found->second;
    job.state = State::kUnderWay;
    ++underWay_;
    // Add may insert jobs during the call, but an unordered_map keeps references to its elements
    // valid when it grows.
    lock.unlock();
    Made made;
    made.failure = make_(job.piece, head, &made.look);
    lock.lock();
    job.made = std::move(made);
    job.state = State::kMade;
    --underWay_;
    // Takes of different pieces and Settle share this condition, so waking just one could miss the
    // waiter whose look is done.
    made_.notify_all();
  }
}
