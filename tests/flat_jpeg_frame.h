#pragma once

// A made-up image of any frame size for the proof of a join, as the tests
// and the benchmark of its cost give it.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "jpeg/jpeg_join_proof.h"

// A one-component frame of `width` x `height` whose every block is coded in
// two bits (DC difference 0, end of block): a flat grey image as large as
// its frame says, in as few bytes as such a frame can be, given a chunk at a
// time and never held whole. With `codedLimit` its coded data stops there.
class FlatFrame final : public JpegJoinedBytes {
 public:
  FlatFrame(std::uint16_t width, std::uint16_t height, std::uint64_t codedLimit = UINT64_MAX) {
    const auto segment = [&](std::uint8_t marker, std::initializer_list<std::uint8_t> body) {
      const std::size_t length = body.size() + 2;
      header_.insert(header_.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length)});
      header_.insert(header_.end(), body);
    };
    header_ = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00};
    header_.insert(header_.end(), 64, 1);
    segment(0xC0, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1,
                   0x11, 0});
    // One code, 0 of one bit, in each table: category 0, and end of block.
    segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    segment(0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    const std::uint64_t blocks = std::uint64_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
    codedBytes_ = std::min((blocks * 2 + 7) / 8, codedLimit);
    // The bits of the last byte past the last block are padding, all ones.
    const unsigned usedBits = static_cast<unsigned>(blocks * 2 % 8);
    tail_[0] = usedBits == 0 ? 0x00 : static_cast<std::uint8_t>(0xFF >> usedBits);
  }
  std::span<const std::uint8_t> Header() const { return header_; }
  std::span<const std::uint8_t> NextChunk() override {
    if (!headerGiven_) {
      headerGiven_ = true;
      return header_;
    }
    if (given_ + 1 < codedBytes_) {
      const std::uint64_t step = std::min<std::uint64_t>(zeros_.size(), codedBytes_ - 1 - given_);
      given_ += step;
      return std::span<const std::uint8_t>(zeros_).first(static_cast<std::size_t>(step));
    }
    if (tailGiven_) return {};
    tailGiven_ = true;
    return tail_;
  }

 private:
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> zeros_ = std::vector<std::uint8_t>(64 * 1024, 0);
  std::uint64_t codedBytes_ = 0;
  std::uint64_t given_ = 0;
  std::uint8_t tail_[3] = {0, 0xFF, 0xD9};
  bool headerGiven_ = false;
  bool tailGiven_ = false;
};
