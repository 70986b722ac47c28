#pragma once

// The search paths, one for each instruction set, each in a file of its own
// beside the byte loop in signature_search.cc, which chooses among them:
//
//   byte loop   every processor
//   sse2        x86-64 always, 32-bit x86 when the processor has it
//   avx2        x86-64 when the processor has it
//   neon        AArch64 always, 32-bit ARM when the processor has it
//
// Each returns the first window start at or after `from` whose four bytes,
// all below `size`, equal the start signature, or kNoSignature.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define CARVE_SEARCH_SSE2 1
#endif
#if defined(__x86_64__)
#define CARVE_SEARCH_AVX2 1
#endif
// NEON needs the floating-point registers, which the soft-float ABI leaves
// out.
#if defined(__aarch64__) || (defined(__arm__) && !defined(__SOFTFP__))
#define CARVE_SEARCH_NEON 1
#endif

std::size_t FindFromByteByByte(const std::uint8_t* bytes, std::size_t from, std::size_t size);

#if defined(CARVE_SEARCH_SSE2)
std::size_t FindFromSse2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_SEARCH_AVX2)
std::size_t FindFromAvx2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_SEARCH_NEON)
std::size_t FindFromNeon(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
