#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "host/sha256.h"

// CNG's SHA-256, with a reusable hash object: each Finish leaves it ready
// for the next digest.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  State() {
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                    BCRYPT_HASH_REUSABLE_FLAG) != 0) {
      algorithm = nullptr;
      return;
    }
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG) !=
        0) {
      hash = nullptr;
    }
  }
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

bool Sha256::Available() { return true; }

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (state_->hash == nullptr) return;
  // BCryptHashData takes at most a ULONG of bytes a call.
  constexpr std::size_t kLargestCall = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t now = bytes.size() < kLargestCall ? bytes.size() : kLargestCall;
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(now), 0);
    bytes = bytes.subspan(now);
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  if (state_->hash != nullptr) {
    BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  return digest;
}
