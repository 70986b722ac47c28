#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 from the host's own library: libcrypto on POSIX, CNG on Windows.
// A build that has neither makes no digests: Available() is false there and
// Finish gives zeros.
class Sha256 {
 public:
  static bool Available();

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // The digest of every byte since construction or the last Finish, which
  // also starts the next digest afresh.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
