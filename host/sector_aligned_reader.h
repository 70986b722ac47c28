#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "host/io_codes.h"

// The raw reads of a device that takes nothing but whole sectors: a
// Windows volume or drive opened by its device name refuses any read whose
// offset, size or buffer address is not a multiple of the sector size.
class SectorReads {
 public:
  virtual ~SectorReads() = default;
  // Reads into.size() bytes from `offset`; all three are sector multiples.
  // Fewer bytes at the end of the device is no error.
  virtual IoCode ReadSectors(std::uint64_t offset, std::span<std::uint8_t> into,
                             std::size_t* delivered) = 0;
};

// Reads at any position and of any size from such a device, as from a plain
// file: each request becomes reads of whole sectors into a bounce buffer of
// its own, aligned to the sector size, from which the wanted bytes are
// copied out. The buffer is allocated once and holds at most kBounceBytes,
// so a request of any size costs no more memory than that.
class SectorAlignedReader {
 public:
  static constexpr std::size_t kBounceBytes = 1024 * 1024;

  // `sectorSize` may be any size from 1 to kBounceBytes; `size` is the
  // device's length in bytes.
  SectorAlignedReader(SectorReads& device, std::uint32_t sectorSize, std::uint64_t size);

  static bool TakesSectorSize(std::uint32_t sectorSize) {
    return sectorSize != 0 && sectorSize <= kBounceBytes;
  }

  std::uint64_t Size() const { return size_; }
  // Sets the position of the next read; at or past the end is no error.
  void Seek(std::uint64_t position) { position_ = position; }
  // Reads up to into.size() bytes at the position, as FileReading::Read does:
  // none at or past the end. A device read that fails, or stops short of
  // the device's length, after some bytes have come leaves a short count,
  // so that the next read, starting where the failure lies, is the one that
  // tells it; *delivered is 0 on failure.
  IoCode Read(std::span<std::uint8_t> into, std::size_t* delivered);

 private:
  std::uint64_t SectorStart(std::uint64_t offset) const { return offset - offset % sectorSize_; }
  std::uint64_t RoundUpToSector(std::uint64_t bytes) const {
    return (bytes + sectorSize_ - 1) / sectorSize_ * sectorSize_;
  }

  SectorReads& device_;
  std::uint64_t sectorSize_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  // Whole sectors that fit in kBounceBytes.
  std::size_t bounceCapacity_;
  std::unique_ptr<std::uint8_t[]> bounceStorage_;
  std::uint8_t* bounce_;
};
