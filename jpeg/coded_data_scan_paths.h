#pragma once

// The paths of the coded-data search, one for each instruction set, each in
// a file of its own beside the portable loop in coded_data_scan.cc, which
// chooses among them:
//
//   portable loop  every processor
//   sse2           x86-64 always, 32-bit x86 when the processor has it
//   avx2           x86-64 when the processor has it
//   neon           AArch64 always, 32-bit ARM when the processor has it
//
// Each returns what FindCodedDataEnd returns for bytes[0, size).

#include <cstddef>
#include <cstdint>

#include "host/instruction_sets.h"

std::size_t FindCodedDataEndPortable(const std::uint8_t* bytes, std::size_t from, std::size_t size);

#if defined(CARVE_BUILDS_SSE2)
std::size_t FindCodedDataEndSse2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_BUILDS_AVX2)
std::size_t FindCodedDataEndAvx2(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
#if defined(CARVE_BUILDS_NEON)
std::size_t FindCodedDataEndNeon(const std::uint8_t* bytes, std::size_t from, std::size_t size);
#endif
