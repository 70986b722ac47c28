#include "host/instruction_sets.h"

#if defined(__arm__) && defined(CARVE_BUILDS_NEON)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

bool ProcessorRuns(InstructionSet set) {
  switch (set) {
    case InstructionSet::kPortable:
      return true;
    case InstructionSet::kSse2:
#if defined(__x86_64__)
      // SSE2 is part of every x86-64 processor.
      return true;
#elif defined(__i386__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
#else
      return false;
#endif
    case InstructionSet::kAvx2:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case InstructionSet::kNeon:
#if defined(__aarch64__)
      // NEON (Advanced SIMD) is part of every AArch64 processor.
      return true;
#elif defined(__arm__) && defined(CARVE_BUILDS_NEON)
      // Many 32-bit ARM cores have no NEON unit; the kernel tells.
      return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
      return false;
#endif
  }
  return false;
}
