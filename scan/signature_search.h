#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The start signature of a JFIF image: a start-of-image marker followed by
// the marker of an APP0 segment.
inline constexpr std::array<std::uint8_t, 4> kStartSignature{0xFF, 0xD8, 0xFF, 0xE0};
inline constexpr std::size_t kNoSignature = static_cast<std::size_t>(-1);

// The first window start at or after `from` where the four bytes, all inside
// `bytes`, equal the start signature; kNoSignature when there is none. Uses
// the widest vector compare the processor offers.
std::size_t FindSignature(std::span<const std::uint8_t> bytes, std::size_t from);

// The same search one byte at a time, as the reference for the fast one.
std::size_t FindSignatureByteByByte(std::span<const std::uint8_t> bytes, std::size_t from);

// One way of doing the search, named after the instruction set it uses.
struct SignatureSearchPath {
  const char* name;
  std::size_t (*findFrom)(const std::uint8_t* bytes, std::size_t from, std::size_t size);

  std::size_t Find(std::span<const std::uint8_t> bytes, std::size_t from) const {
    return findFrom(bytes.data(), from, bytes.size());
  }
};

// Every search path that this processor can run: first the one FindSignature
// uses, last the byte loop.
std::span<const SignatureSearchPath> RunnableSearchPaths();
