#pragma once

#include <cstdint>
#include <functional>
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

// Gives the next bytes of an image: fills as much of the span as it can
// and says how many it filled, 0 at the image's end (or where its reading
// failed, which the caller tells apart).
using ImageReader = std::function<std::size_t(std::span<std::uint8_t>)>;

// The same, from an image read a chunk at a time as the decoding needs it:
// an image of any size takes a buffer of kThumbnailChunk bytes.
inline constexpr std::size_t kThumbnailChunk = 64 * 1024;
std::vector<std::uint8_t> ScaledThumbnailFrom(const ImageReader& read);

// Whether this build decodes images at all.
bool ScaledThumbnailAvailable();
