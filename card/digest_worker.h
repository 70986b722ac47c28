#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "host/sha256.h"

// Takes the SHA-256 digest of each piece on a thread of its own, so that
// reading and writing never wait for it: a digest costs about as much time
// as copying the bytes does. The bytes are handed over by reference, and
// the caller leaves them unchanged until the next Drain has returned.
class DigestWorker {
 public:
  DigestWorker();
  ~DigestWorker();
  DigestWorker(const DigestWorker&) = delete;
  DigestWorker& operator=(const DigestWorker&) = delete;

  // The next bytes of the piece under way.
  void Update(std::span<const std::uint8_t> bytes);
  // The piece under way is complete: its digest is the next one Drain gives.
  void FinishPiece();
  // Waits until every byte handed over is digested, and gives the digests
  // of the pieces finished since the last Drain, in order.
  std::vector<Sha256Digest> Drain();

 private:
  struct Job {
    std::span<const std::uint8_t> bytes;
    bool finishesPiece = false;
  };

  void Work();

  std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::condition_variable allDone_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<Sha256Digest> finished_;
  Sha256 digest_;
  std::thread thread_;
};
