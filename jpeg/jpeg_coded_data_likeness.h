#pragma once

#include <cstdint>
#include <span>

// Whether a cluster's bytes could be a JPEG image's coded data: every FF is
// followed by 00, FF, a restart marker, or the end of image (past which
// anything may stand), and the bytes are not one value throughout. A look
// at the bytes alone, with no decoding: a search for a fragment's rest
// passes over the clusters that cannot hold any.
bool CouldBeCodedData(std::span<const std::uint8_t> cluster);
