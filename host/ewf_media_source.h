#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/media_source.h"

// The first bytes of every segment of an EWF image (E01, E02, ...).
inline constexpr std::array<std::uint8_t, 8> kEwfSignature = {'E',  'V',  'F',  0x09,
                                                              0x0D, 0x0A, 0xFF, 0x00};

inline bool HasEwfSignature(std::span<const std::uint8_t> head) {
  return head.size() >= kEwfSignature.size() &&
         std::equal(kEwfSignature.begin(), kEwfSignature.end(), head.begin());
}

// The media of the EWF image whose segment `name` is, through libewf,
// with every segment found beside it. Null with *failure when a segment is
// missing or cut short, or when this build has no libewf.
std::unique_ptr<MediaSource> OpenEwfMediaSource(SourceFiles& host, const std::string& name,
                                                std::optional<MediaOpenFailure>* failure);

bool EwfMediaReadable();
