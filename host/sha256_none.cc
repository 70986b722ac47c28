#include "host/sha256.h"

// A build without a digest library: markcard then leaves the digests out.
struct Sha256::State {};

bool Sha256::Available() { return false; }

Sha256::Sha256() = default;

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t>) {}

Sha256Digest Sha256::Finish() { return Sha256Digest{}; }
