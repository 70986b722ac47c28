// Checks every search path, and the scan run around the chosen one, against
// a plain byte-by-byte search: random data with planted signatures, read in
// pieces of random sizes.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/in_out_res.h"
#include "scan/scan_run.h"
#include "scan/signature_search.h"
#include "tests/fake_host_files.h"

namespace {

std::string ReferenceList(const std::vector<std::uint8_t>& bytes) {
  std::string list;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xD8 && bytes[at + 2] == 0xFF &&
        bytes[at + 3] == 0xE0) {
      list += std::to_string(at) + "\r\n";
    }
  }
  return list + std::to_string(bytes.size()) + "\r\n";
}

std::vector<std::size_t> AllMatches(const std::vector<std::uint8_t>& bytes,
                                    const SignatureSearchPath& path) {
  std::vector<std::size_t> matches;
  for (std::size_t at = path.Find(bytes, 0); at != kNoSignature; at = path.Find(bytes, at + 1)) {
    matches.push_back(at);
  }
  return matches;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::seed_seq seed(data, data + 4);
  std::mt19937 random(seed);
  // The data: the input itself, then random bytes, some of them 0xFF, D8
  // or E0 so that near misses are common, with signatures planted in both.
  std::vector<std::uint8_t> bytes(data + 4, data + size);
  const std::size_t extra = random() % 9000;
  for (std::size_t n = 0; n < extra; ++n) {
    const std::uint8_t choices[] = {0xFF, 0xD8, 0xE0, static_cast<std::uint8_t>(random())};
    bytes.push_back(choices[random() % 4]);
  }
  const std::size_t planted = bytes.size() >= 4 ? random() % 20 : 0;
  for (std::size_t n = 0; n < planted; ++n) {
    const std::size_t at = random() % (bytes.size() - 3);
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xD8;
    bytes[at + 2] = 0xFF;
    bytes[at + 3] = 0xE0;
  }

  // Each search path this processor runs, against the byte loop (the last
  // of them): every match in turn, and then a few starts anywhere.
  const std::vector<std::size_t> expected = AllMatches(bytes, RunnableSearchPaths().back());
  for (const SignatureSearchPath& path : RunnableSearchPaths()) {
    if (AllMatches(bytes, path) != expected) std::abort();
    for (int n = 0; n < 8; ++n) {
      const std::size_t from = random() % (bytes.size() + 1);
      if (path.Find(bytes, from) != FindSignatureByteByByte(bytes, from)) std::abort();
    }
  }

  FakeHostFiles host;
  host.files["test.db"].bytes = bytes;
  for (int n = 0; n < 16; ++n) host.readPattern.push_back(1 + random() % 300);
  InOutRes io;
  if (RunScan(host, io).Failed()) std::abort();
  if (host.Text("out.txt") != ReferenceList(bytes)) std::abort();
  return 0;
}
