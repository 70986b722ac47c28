#pragma once

#include <cstdint>
#include <string>

#include "host/media_source.h"

// What tells a source apart from another beside its size, whatever name it
// goes by: the SHA-256 of its size and of a few blocks sampled across it
// (the first, six spread over the middle, the last), in lower-case hex. A
// resumed run holds its source to the one its report names by these, so
// that the same card under another name (./card.img, a link, /dev/sdc for
// /dev/sdb) goes on, and another card of the same size does not.
//
// Empty where it cannot be told: no digest library, a source of unknown
// size (a pipe), or a sampled block that cannot be read (a failing card
// may fail elsewhere next time); the name then tells.
std::string SampleDigest(MediaSource& media, std::uint64_t size);
