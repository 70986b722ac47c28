/*
 * One first-in, first-out queue carries both byte spans and piece ends to the thread, so call
 * order alone decides which bytes a digest covers.
 */
#include "card/digest_worker.h"

#include <optional>

// thread_ is declared last, so the members Work uses are constructed before it starts.
DigestWorker::DigestWorker() : thread_([this] { Work(); }) {}

DigestWorker::~DigestWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobAdded_.notify_one();
  thread_.join();
}

void DigestWorker::Update(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{bytes, false});
  }
  jobAdded_.notify_one();
}

void DigestWorker::FinishPiece() {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{{}, true});
  }
  jobAdded_.notify_one();
}

std::vector<Sha256Digest> DigestWorker::Drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the job popped last may still be hashing.
  allDone_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  std::vector<Sha256Digest> digests;
  digests.swap(finished_);
  return digests;
}

void DigestWorker::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    jobAdded_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Empty here means stopping: jobs still queued at destruction run first, so their bytes must
    // stay valid until then.
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    std::optional<Sha256Digest> digest;
    if (job.finishesPiece) {
      digest = digest_.Finish();
    } else {
      digest_.Update(job.bytes);
    }
    lock.lock();
    if (digest) finished_.push_back(*digest);
    busy_ = false;
    if (jobs_.empty()) allDone_.notify_all();
  }
}
