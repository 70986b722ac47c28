/*
 * Digests the source's size and then up to eight blocks spread across it. A failed read gives up
 * the whole digest, so a partial one is never returned.
 */
#include "card/source_sample.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/hex_text.h"
#include "host/sha256.h"

namespace {

constexpr std::uint64_t kSampleBytes = 4096;
constexpr std::uint64_t kSamples = 8;

// A read may deliver less than asked, so it goes on from there; zero bytes count as failure, or
// the loop would not end.
bool ReadWhole(MediaSource& media, std::uint64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    std::size_t delivered = 0;
    if (media.Read(offset, into, &delivered) != io_code::kOk || delivered == 0) return false;
    offset += delivered;
    into = into.subspan(delivered);
  }
  return true;
}

}  // namespace

std::string SampleDigest(MediaSource& media, std::uint64_t size) {
  if (!Sha256::Available() || size == 0) return "";
  Sha256 digest;
  std::array<std::uint8_t, 8> sizeBytes{};
  // Lowest byte first, whatever the machine's own byte order.
  for (std::size_t at = 0; at < sizeBytes.size(); ++at) {
    sizeBytes[at] = static_cast<std::uint8_t>(size >> (8 * at));
  }
  digest.Update(sizeBytes);
  std::vector<std::uint8_t> block(kSampleBytes);
  const std::uint64_t length = std::min(kSampleBytes, size);
  const std::uint64_t lastStart = size - length;
  std::uint64_t sampledTo = 0;
  for (std::uint64_t sample = 0; sample < kSamples; ++sample) {
    // Evenly from the first block to the last; in a small source the
    // samples meet, and each byte is taken once.
    const std::uint64_t spread =
        sample + 1 == kSamples ? lastStart : lastStart / (kSamples - 1) * sample;
    // With 10000 bytes, lastStart is 5904 and the step 843: the samples take 0 to 4096, 4096 to
    // 8192 and 8192 to 10000, and the other five are skipped as empty.
    const std::uint64_t start = std::max(spread, sampledTo);
    const std::uint64_t end = std::min(size, start + length);
    if (end <= start) continue;
    const std::span<std::uint8_t> into =
        std::span(block).first(static_cast<std::size_t>(end - start));
    if (!ReadWhole(media, start, into)) return "";
    digest.Update(into);
    sampledTo = end;
  }
  std::string hex;
  AppendLowerHex(hex, digest.Finish());
  return hex;
}
