#pragma once

#include <string>
#include <string_view>

// The longest name, in bytes, that a name from the medium keeps: short of
// the 255 bytes (Linux) and 255 UTF-16 units (Windows) that a folder entry
// may hold, with room for a copy number after it.
inline constexpr std::size_t kLongestSafeName = 200;

// A file name read from a medium, made into one that any host can create
// as one entry of a folder, and that means nothing but itself:
// - a byte that is not part of well-formed UTF-8, a control character, and
//   any of / \ : * ? " < > | become "_";
// - a leading "." becomes "_", so that nothing is hidden and neither "."
//   nor ".." is ever a name;
// - a trailing "." or " " becomes "_", as Windows would drop it;
// - a name that Windows keeps for a device (CON, NUL, COM1, LPT1, ...,
//   with any extension) takes a leading "_";
// - a name longer than kLongestSafeName is cut, at a character, before its
//   extension, which stays.
// An empty name stays empty.
std::string SafeFileName(std::string_view name);

// `name` with its ASCII capitals made small, as FAT and Windows compare
// names: "IMG_1234.JPG" and "img_1234.jpg" are one name there.
std::string AsciiFolded(std::string_view name);
