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
