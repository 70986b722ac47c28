#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The name a photo takes from its own Exif data where nothing else names
// it: when it was taken, as "YYYY-MM-DD_HH-MM-SS" in the camera clock's own
// time, then "_" and the camera's model, as in
// "2020-08-27_23-16-12_Pixel_4a". Without the extension: the caller adds it,
// and tells apart two photos of the same second.
//
// The time is DateTimeOriginal, else DateTimeDigitized, which a camera
// writes as the same moment and a scanner as the moment it scanned. Never
// IFD0's DateTime: that is when the file was last changed, which an editor
// rewrites, and no moment the photo was taken. The model is IFD0's Model
// as the camera wrote it, its make and all ("Canon EOS 5D", "NIKON D750"):
// the make is not cut from its front, as makers spell the two tags unlike
// each other ("NIKON CORPORATION" beside "NIKON D750"), and the model left
// behind is at times a bare number.
//
// Every byte of a name is one of A-Z a-z 0-9 . _ - and it starts with a
// digit: it is safe as a file name on every system the programs run on.

// The model's part of a name at most: a camera's model is seldom longer.
inline constexpr std::size_t kMostModelBytes = 40;

// The name of a photo from its first bytes (kExifHeadBytes or fewer;
// nothing past them is read); none where it carries no date that is a day
// and a time, and in a build without an Exif reader.
std::optional<std::string> ExifPhotoName(std::span<const std::uint8_t> photoHead);

// Whether this build reads names at all.
bool ExifPhotoNameAvailable();

// The name from the texts of the two tags as they lie in the photo: the
// date ("2020:08:27 23:16:12", checked by ExifDateText) and the model, up to
// its first NUL. Spaces and underscores in a row become one "_", every
// other byte but A-Z a-z 0-9 . - is dropped, and what is left loses the
// dots, dashes and underscores at its ends and is cut to kMostModelBytes.
// A model with nothing left gives the date alone.
std::optional<std::string> PhotoNameFromExifText(std::string_view taken, std::string_view model);
