#pragma once

#include <cstdint>
#include <span>
#include <string>

// When a photo was taken, as the camera's clock told it: the Exif data's
// DateTimeOriginal, "YYYY:MM:DD HH:MM:SS" in the clock's own time, with no
// zone. Given as "2020-01-24 23:11:53"; empty where the image carries none,
// where what it carries is no date (a camera without a set clock writes
// "0000:00:00 00:00:00" or blanks), and in a build without an Exif reader.
// `head` is the image's start (kExifHeadBytes or fewer, as for its
// thumbnail); nothing past it is read.
std::string ExifDateTaken(std::span<const std::uint8_t> head);

// Whether this build reads the date at all.
bool ExifDateTakenAvailable();
