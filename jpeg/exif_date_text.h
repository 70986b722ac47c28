#pragma once

#include <string>
#include <string_view>

// The text of an Exif date tag (DateTimeOriginal, DateTimeDigitized,
// DateTime), "YYYY:MM:DD HH:MM:SS" in the camera clock's own time, as
// "YYYY-MM-DD HH:MM:SS"; empty where it is no date: any other shape, a
// camera without a set clock ("0000:00:00 00:00:00" or blanks), or a day
// no calendar has (month 13, 31 April, 29 February of a common year, hour
// 24). A leap second, 60, is a time a clock may show.
std::string ExifDateText(std::string_view exif);
