#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A thumbnail is reduced no further than this many pixels on its long
// side, about a contact sheet's cell at twice a screen's density.
inline constexpr std::uint32_t kThumbnailSide = 320;

// A small picture of a JPEG image, made from its own pixels: the image
// decoded at a scale of 1/8 (or less reduced, where 1/8 would leave it
// under kThumbnailSide on its long side) and encoded anew as a baseline
// JPEG image. It shows what the image shows: an image that breaks off
// shows its rows up to there, and grey below. Empty where not one row of
// the image decodes, and in a build without libjpeg.
std::vector<std::uint8_t> ScaledThumbnail(std::span<const std::uint8_t> image);

// Whether this build decodes images at all.
bool ScaledThumbnailAvailable();
