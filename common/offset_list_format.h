#pragma once

#include <cstddef>
#include <cstdint>

// "out.txt": one signed 32-bit value per line, in decimal, each line ended by
// CR LF. Both sides move it through a buffer of this many bytes.
inline constexpr std::size_t kListBufferSize = 128;

// How the reader classes the bytes of a list.
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;

constexpr bool IsListBlank(std::uint8_t byte) { return byte <= 0x20 && byte != kEndOfFileMark; }
constexpr bool IsTokenByte(std::uint8_t byte) { return byte > 0x20; }
