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

#include "host/instruction_sets.h"

std::size_t FindFromByteByByte(const std::uint8_t* bytes, std::size_t from, std::size_t size);

#if defined(CARVE_BUILDS_SSE2)
std::size_t FindFromSse2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_BUILDS_AVX2)
std::size_t FindFromAvx2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_BUILDS_NEON)
std::size_t FindFromNeon(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
