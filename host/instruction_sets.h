#pragma once

// The vector instruction sets that a search may have a path for: which ones
// this build compiles a path for, and which ones the processor runs. Each
// search keeps its paths in files of its own beside its portable loop and
// chooses among them once, with ChooseRunnablePaths.

#include <cstddef>
#include <span>

#if defined(__x86_64__) || defined(__i386__)
#define CARVE_BUILDS_SSE2 1
#endif
#if defined(__x86_64__)
#define CARVE_BUILDS_AVX2 1
#endif
// NEON needs the floating-point registers, which the soft-float ABI leaves
// out.
#if defined(__aarch64__) || (defined(__arm__) && !defined(__SOFTFP__))
#define CARVE_BUILDS_NEON 1
#endif

enum class InstructionSet { kPortable, kSse2, kAvx2, kNeon };

// SSE2 on x86-64 and NEON on AArch64 always; AVX2, and SSE2 or NEON on
// their 32-bit processors, as the processor says.
bool ProcessorRuns(InstructionSet set);

template <typename Path>
struct PathCandidate {
  Path path;
  InstructionSet set;
};

template <typename Path, std::size_t N>
struct RunnablePaths {
  Path paths[N];
  std::size_t count = 0;

  std::span<const Path> All() const { return std::span(paths, count); }
};

// The candidates that the processor runs, in their order: widest first,
// the portable loop last, so that paths[0] is the one to use.
template <typename Path, std::size_t N>
RunnablePaths<Path, N> ChooseRunnablePaths(const PathCandidate<Path> (&candidates)[N]) {
  RunnablePaths<Path, N> runnable{};
  for (const PathCandidate<Path>& candidate : candidates) {
    if (ProcessorRuns(candidate.set)) runnable.paths[runnable.count++] = candidate.path;
  }
  return runnable;
}
