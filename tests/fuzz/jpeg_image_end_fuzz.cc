// Walks any bytes as the head of a piece, whole and a byte at a time and in
// chunks the input names: the answer must be the same every way (where it
// broke too), and a length found must lie within the bytes and end with
// FF D9.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "jpeg/jpeg_image_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  JpegImageEnd whole;
  whole.Feed(bytes);
  JpegImageEnd byByte;
  for (std::size_t at = 0; at < size; ++at) byByte.Feed(bytes.subspan(at, 1));
  JpegImageEnd chunked;
  for (std::size_t at = 0; at < size;) {
    const std::size_t chunk = 1 + data[at] % 61;
    const std::size_t taken = chunk < size - at ? chunk : size - at;
    chunked.Feed(bytes.subspan(at, taken));
    at += taken;
  }
  if (whole.Length() != byByte.Length() || whole.Length() != chunked.Length() ||
      whole.Settled() != byByte.Settled() || whole.Settled() != chunked.Settled()) {
    std::abort();
  }
  // Where it broke, and whether the header was sound, the same every way,
  // and the break inside the bytes.
  for (const JpegImageEnd* other : {&byByte, &chunked}) {
    if (whole.Failed() != other->Failed() ||
        whole.ReachedCodedData() != other->ReachedCodedData() ||
        (whole.Failed() && whole.BrokeAt() != other->BrokeAt())) {
      std::abort();
    }
  }
  if (whole.Failed() && whole.BrokeAt() >= size) std::abort();
  if (const std::optional<std::uint64_t> length = whole.Length()) {
    if (*length < 4 || *length > size || data[*length - 2] != 0xFF || data[*length - 1] != 0xD9) {
      std::abort();
    }
  }
  return 0;
}
