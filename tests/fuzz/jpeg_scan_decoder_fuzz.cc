// Reads any bytes as a JPEG header and, where it is a baseline one, decodes
// what follows whole, a byte at a time, and from copies taken at chunk
// boundaries the input names: every way must end, break or wait the same,
// with the same MCU count and the same break.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"

namespace {

bool SameOutcome(const JpegScanDecoder& a, const JpegScanDecoder& b) {
  if (a.status() != b.status() || a.mcus() != b.mcus()) return false;
  if (a.status() == JpegScanDecoder::Status::kBroken) {
    return a.breakOffset() == b.breakOffset() && a.breakBit() == b.breakBit();
  }
  return a.status() != JpegScanDecoder::Status::kEnded || a.endOffset() == b.endOffset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(bytes);
  if (!layout) return 0;
  if (layout->codedDataOffset > size) std::abort();
  if (layout->coding == JpegCodedLayout::Coding::kBaseline &&
      (layout->blocksPerMcu == 0 || layout->blocksPerMcu > 10 ||
       layout->totalMcus != layout->mcusPerRow * layout->mcuRows)) {
    std::abort();
  }
  const std::span<const std::uint8_t> coded = bytes.subspan(layout->codedDataOffset);
  const std::uint64_t first = layout->codedDataOffset;
  JpegScanDecoder whole(*layout, first);
  whole.Feed(coded);
  JpegScanDecoder byByte(*layout, first);
  for (std::size_t at = 0; at < coded.size(); ++at) byByte.Feed(coded.subspan(at, 1));
  JpegScanDecoder resumed(*layout, first);
  for (std::size_t at = 0; at < coded.size();) {
    const std::size_t chunk = 1 + coded[at] % 37;
    const std::size_t taken = chunk < coded.size() - at ? chunk : coded.size() - at;
    JpegScanDecoder copy = resumed;
    copy.Feed(coded.subspan(at, taken));
    resumed = copy;
    at += taken;
  }
  if (!SameOutcome(whole, byByte) || !SameOutcome(whole, resumed)) std::abort();
  if (whole.mcus() > layout->totalMcus) std::abort();
  if (whole.status() == JpegScanDecoder::Status::kEnded &&
      (whole.mcus() != layout->totalMcus || whole.endOffset() > size ||
       data[whole.endOffset() - 1] != 0xD9)) {
    std::abort();
  }
  if (whole.status() == JpegScanDecoder::Status::kBroken &&
      (whole.breakOffset() < first || whole.breakOffset() > size || whole.breakBit() > 7)) {
    std::abort();
  }
  return 0;
}
