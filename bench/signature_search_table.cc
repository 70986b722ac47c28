// The window search alone, over 1 MiB already in memory: every search path
// this processor runs, on four kinds of input, in GB/s (the best of several
// timed rounds). It needs nothing beyond the C++ library, so that a cross
// build runs it too, under its emulator.
//
//   signature_search_table                     the table
//   signature_search_table PATH INPUT PASSES   PASSES searches and no timing,
//                                              for counting instructions
//   signature_search_table --paths             the runnable paths, one a line
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/search_inputs.h"
#include "scan/signature_search.h"

namespace {

struct Input {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};

constexpr Input kInputs[] = {
    {"random", RandomBytes},
    {"all_ff", AllFf},
    {"ffd8ff_repeated", FfD8FfRepeated},
    {"d8e0_candidates", D8E0Candidates},
};

// Searches the whole buffer the way markscan does, from one match to the
// next, `passes` times; returns the matches.
std::size_t SearchPasses(const SignatureSearchPath& path, const std::vector<std::uint8_t>& bytes,
                         std::size_t passes) {
  std::size_t found = 0;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::size_t at = path.Find(bytes, 0); at != kNoSignature; at = path.Find(bytes, at + 1))
      ++found;
  }
  return found;
}

// Where the matches go, so that no search can be left out.
volatile std::size_t matchesSeen = 0;

double SecondsFor(const SignatureSearchPath& path, const std::vector<std::uint8_t>& bytes,
                  std::size_t passes, std::size_t* found) {
  const auto start = std::chrono::steady_clock::now();
  *found += SearchPasses(path, bytes, passes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Enough passes for a round of 20 ms at least, then the fastest of 5 rounds.
double GigabytesPerSecond(const SignatureSearchPath& path, const std::vector<std::uint8_t>& bytes) {
  std::size_t found = 0;
  std::size_t passes = 1;
  while (SecondsFor(path, bytes, passes, &found) < 0.02) passes *= 2;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const double seconds = SecondsFor(path, bytes, passes, &found);
    if (seconds < best) best = seconds;
  }
  matchesSeen = found;
  return static_cast<double>(passes * bytes.size()) / best / 1e9;
}

void PrintTable() {
  std::printf("%-16s", "GB/s");
  for (const SignatureSearchPath& path : RunnableSearchPaths()) std::printf(" %10s", path.name);
  std::printf("\n");
  for (const Input& input : kInputs) {
    const std::vector<std::uint8_t> bytes = input.make();
    std::printf("%-16s", input.name);
    for (const SignatureSearchPath& path : RunnableSearchPaths())
      std::printf(" %10.2f", GigabytesPerSecond(path, bytes));
    std::printf("\n");
  }
}

int CountingRun(const std::string& pathName, const std::string& inputName, std::size_t passes) {
  for (const SignatureSearchPath& path : RunnableSearchPaths()) {
    if (pathName != path.name) continue;
    for (const Input& input : kInputs) {
      if (inputName != input.name) continue;
      std::printf("%zu matches\n", SearchPasses(path, input.make(), passes));
      return 0;
    }
  }
  std::fprintf(stderr, "no path %s or input %s here\n", pathName.c_str(), inputName.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return CountingRun(argv[1], argv[2], std::strtoul(argv[3], nullptr, 10));
  if (argc == 2 && std::string(argv[1]) == "--paths") {
    for (const SignatureSearchPath& path : RunnableSearchPaths()) std::printf("%s\n", path.name);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [PATH INPUT PASSES | --paths]\n", argv[0]);
    return 2;
  }
  PrintTable();
  return 0;
}
