#pragma once

#include <cstdint>
#include <string>

// "1.2 GB", "512 B": a byte count in decimal units (1 kB is 1000 bytes,
// 1 MB is 1000 kB), as dd and pv show them and as a card's label gives its
// size. markcard's summary, progress line and contact sheet all use it.
std::string HumanBytes(std::uint64_t bytes);
