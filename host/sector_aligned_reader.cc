#include "host/sector_aligned_reader.h"

#include <algorithm>
#include <cstring>

SectorAlignedReader::SectorAlignedReader(SectorReads& device, std::uint32_t sectorSize,
                                         std::uint64_t size)
    : device_(device),
      sectorSize_(sectorSize),
      size_(size),
      bounceCapacity_(kBounceBytes / sectorSize * sectorSize),
      // One sector more than the capacity, so that an aligned start always
      // lies within it, whatever address the allocation has.
      bounceStorage_(std::make_unique<std::uint8_t[]>(bounceCapacity_ + sectorSize)) {
  const auto address = reinterpret_cast<std::uintptr_t>(bounceStorage_.get());
  const std::uintptr_t misalignment = address % sectorSize;
  bounce_ = bounceStorage_.get() + (misalignment == 0 ? 0 : sectorSize - misalignment);
}

IoCode SectorAlignedReader::Read(std::span<std::uint8_t> into, std::size_t* delivered) {
  *delivered = 0;
  if (position_ >= size_) return io_code::kOk;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - position_));
  while (*delivered < wanted) {
    const std::size_t remaining = wanted - *delivered;
    const std::uint64_t start = SectorStart(position_);
    const std::size_t skipped = static_cast<std::size_t>(position_ - start);
    // A device's length is whole sectors, so the last sector wanted never
    // lies past its end.
    const std::size_t fetched = static_cast<std::size_t>(
        std::min<std::uint64_t>(RoundUpToSector(skipped + remaining), bounceCapacity_));
    std::size_t got = 0;
    if (IoCode code = device_.ReadSectors(start, std::span(bounce_, fetched), &got)) {
      return *delivered > 0 ? io_code::kOk : code;
    }
    const std::size_t usable = got > skipped ? std::min(got - skipped, remaining) : 0;
    std::memcpy(into.data() + *delivered, bounce_ + skipped, usable);
    *delivered += usable;
    position_ += usable;
    // The device has stopped short of the sectors asked for, within its
    // length: the next read starts where it stopped. Where no byte at all
    // came, the sector that holds the position could not be read whole,
    // which is a failure, not the end of the device.
    if (got < fetched) return *delivered > 0 ? io_code::kOk : io_code::kGeneralFailure;
  }
  return io_code::kOk;
}
