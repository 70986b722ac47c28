// libcrypto's SHA-256 functions of its own, not the EVP interface: EVP
// loads OpenSSL's configuration and providers on first use, which takes
// more than 2 MiB of markcard's memory for the same digest code. They are
// marked deprecated in OpenSSL 3, which still has them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "host/sha256.h"

struct Sha256::State {
  SHA256_CTX context;
};

bool Sha256::Available() { return true; }

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  SHA256_Update(&state_->context, bytes.data(), bytes.size());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  SHA256_Final(digest.data(), &state_->context);
  SHA256_Init(&state_->context);
  return digest;
}
