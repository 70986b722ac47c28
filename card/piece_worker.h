#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "host/sha256.h"
#include "jpeg/jpeg_coded_data_check.h"
#include "jpeg/jpeg_image_end.h"

// Runs one analysis of each piece's bytes on a thread of its own, so that
// reading and writing never wait for it: a digest costs about as much time
// as copying the bytes, and the walk of the image's structure a fifth of
// it. The bytes are handed over by reference, and the caller leaves them
// unchanged until the next Drain has returned. `Analysis` takes a piece's
// bytes in order with Update, and gives its result with Finish, which also
// makes it ready for the next piece.
template <typename Analysis>
class PieceWorker {
 public:
  using Result = decltype(std::declval<Analysis&>().Finish());

  PieceWorker() : thread_([this] { Work(); }) {}
  ~PieceWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    jobAdded_.notify_one();
    thread_.join();
  }
  PieceWorker(const PieceWorker&) = delete;
  PieceWorker& operator=(const PieceWorker&) = delete;

  // The next bytes of the piece under way.
  void Update(std::span<const std::uint8_t> bytes) { Add(Job{bytes, false}); }
  // The piece under way is complete: its result is the next one Drain gives.
  void FinishPiece() { Add(Job{{}, true}); }
  // Waits until every byte handed over is taken, and gives the results of
  // the pieces finished since the last Drain, in order.
  std::vector<Result> Drain() {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    std::vector<Result> results(std::make_move_iterator(finished_.begin()),
                                std::make_move_iterator(finished_.end()));
    finished_.clear();
    return results;
  }

  // Without waiting, for a caller that lets the worker lag behind: how many
  // jobs were handed over so far, whether the first `jobs` of them are
  // done (their bytes may change then), and the oldest result not yet
  // taken, if its piece is done.
  std::uint64_t JobsAdded() const { return jobsAdded_; }
  bool DoneThrough(std::uint64_t jobs) {
    std::lock_guard lock(mutex_);
    return jobsDone_ >= jobs;
  }
  void WaitThrough(std::uint64_t jobs) {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [&] { return jobsDone_ >= jobs; });
  }
  bool HasResult() {
    std::lock_guard lock(mutex_);
    return !finished_.empty();
  }
  Result TakeResult() {
    std::lock_guard lock(mutex_);
    Result result = std::move(finished_.front());
    finished_.pop_front();
    return result;
  }

 private:
  struct Job {
    std::span<const std::uint8_t> bytes;
    bool finishesPiece = false;
  };

  void Add(Job job) {
    ++jobsAdded_;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(job);
    }
    jobAdded_.notify_one();
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      jobAdded_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      std::optional<Result> result;
      if (job.finishesPiece) {
        result = analysis_.Finish();
      } else {
        analysis_.Update(job.bytes);
      }
      lock.lock();
      if (result) finished_.push_back(std::move(*result));
      busy_ = false;
      ++jobsDone_;
      allDone_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::condition_variable allDone_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::deque<Result> finished_;
  std::uint64_t jobsAdded_ = 0;
  std::uint64_t jobsDone_ = 0;
  Analysis analysis_;
  std::thread thread_;
};

// The SHA-256 digest of a piece.
struct DigestAnalysis {
  Sha256 digest;
  void Update(std::span<const std::uint8_t> bytes) { digest.Update(bytes); }
  Sha256Digest Finish() { return digest.Finish(); }
};

// Where the image at the head of a piece ends, if the walk finds an end.
struct ImageEndAnalysis {
  JpegImageEnd walk;
  void Update(std::span<const std::uint8_t> bytes) { walk.Feed(bytes); }
  std::optional<std::uint64_t> Finish() {
    const std::optional<std::uint64_t> length = walk.Length();
    walk = JpegImageEnd{};
    return length;
  }
};

// Whether the image at the head of a piece decodes to its end (--type=jpeg).
struct CodedDataAnalysis {
  JpegCodedDataCheck check;
  void Update(std::span<const std::uint8_t> bytes) { check.Feed(bytes); }
  JpegCodedDataCheck::Verdict Finish() {
    const JpegCodedDataCheck::Verdict verdict = check.Tell();
    check.Reset();
    return verdict;
  }
};

using DigestWorker = PieceWorker<DigestAnalysis>;
using ImageEndWorker = PieceWorker<ImageEndAnalysis>;
