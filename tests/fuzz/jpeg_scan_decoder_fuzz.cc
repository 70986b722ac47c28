// Reads any bytes as a JPEG header and, where it is a baseline one, decodes
// what follows whole, in chunks and from copies taken at chunk boundaries
// the input names: every way must end, break or wait the same, with the same
// MCU count and the same break, and, on scans short enough, the same as the
// plain decoder fed a byte at a time.
//
// An input that begins with FF is the image itself. Any other begins with a
// repeat count of 16 bits: the rest is an image whose coded data (but an end
// of image at its end) is fed that many times over, then the end of image,
// so that a few bytes reach scans of megabytes, as a whole photo's are.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "jpeg/jpeg_coded_layout.h"
#include "jpeg/jpeg_scan_decoder.h"
#include "tests/jpeg_scan_decoder_reference.h"

namespace {

// The longest scan made by repeating: long enough for the buffer's every
// path, short enough for many runs a second under the sanitizers.
constexpr std::size_t kLongestScan = 2 << 20;
// The plain decoder takes a byte at a time: only shorter scans are held to it.
constexpr std::size_t kLongestCompared = 64 << 10;

bool SameOutcome(const JpegScanDecoder& a, const JpegScanDecoder& b) {
  if (a.status() != b.status() || a.mcus() != b.mcus() || a.nextOffset() != b.nextOffset()) {
    return false;
  }
  if (a.status() == JpegScanDecoder::Status::kBroken) {
    return a.breakOffset() == b.breakOffset() && a.breakBit() == b.breakBit() &&
           a.mcusAtShortEnd() == b.mcusAtShortEnd();
  }
  return a.status() != JpegScanDecoder::Status::kEnded || a.endOffset() == b.endOffset();
}

bool SameAsPlain(const JpegScanDecoder& a, const ReferenceScanDecoder& b, std::uint8_t components) {
  if (static_cast<int>(a.status()) != static_cast<int>(b.status()) || a.mcus() != b.mcus() ||
      a.nextOffset() != b.nextOffset() || a.breakOffset() != b.breakOffset() ||
      a.breakBit() != b.breakBit() || a.endOffset() != b.endOffset() ||
      a.mcusAtShortEnd() != b.mcusAtShortEnd()) {
    return false;
  }
  for (std::uint8_t c = 0; c < components && c < 4; ++c) {
    if (a.lastDc(c) != b.lastDc(c)) return false;
  }
  return true;
}

// The coded data to feed: the image's own, or its body repeated.
std::span<const std::uint8_t> CodedData(std::span<const std::uint8_t> coded,
                                        std::optional<std::uint32_t> repeats) {
  if (!repeats) return coded;
  static std::vector<std::uint8_t> scan;
  scan.clear();
  std::span<const std::uint8_t> body = coded;
  const bool ended = body.size() >= 2 && body[body.size() - 2] == 0xFF && body.back() == 0xD9;
  if (ended) body = body.first(body.size() - 2);
  for (std::uint32_t r = 0; r < *repeats && scan.size() + body.size() <= kLongestScan; ++r) {
    scan.insert(scan.end(), body.begin(), body.end());
  }
  if (ended) scan.insert(scan.end(), {0xFF, 0xD9});
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  std::optional<std::uint32_t> repeats;
  if (!bytes.empty() && bytes[0] != 0xFF) {
    if (bytes.size() < 2) return 0;
    repeats = (std::uint32_t{bytes[0]} << 8) | bytes[1];
    bytes = bytes.subspan(2);
  }
  const std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(bytes);
  if (!layout) return 0;
  if (layout->codedDataOffset > bytes.size()) std::abort();
  if (layout->coding == JpegCodedLayout::Coding::kBaseline &&
      (layout->blocksPerMcu == 0 || layout->blocksPerMcu > 10 ||
       layout->totalMcus != layout->mcusPerRow * layout->mcuRows)) {
    std::abort();
  }
  const std::span<const std::uint8_t> coded =
      CodedData(bytes.subspan(layout->codedDataOffset), repeats);
  // Offsets as in the image, so that the end and the breaks can be checked
  // against its bytes where nothing was repeated.
  const std::uint64_t first = layout->codedDataOffset;
  JpegScanDecoder whole(*layout, first);
  whole.Feed(coded);
  // Chunks of 1 to 37 bytes where the image is short, and up to 64 KiB
  // where it is long, each length named by the byte it begins at.
  const std::size_t spread = coded.size() > 4096 ? 65536 : 37;
  JpegScanDecoder chunked(*layout, first);
  JpegScanDecoder resumed(*layout, first);
  for (std::size_t at = 0; at < coded.size();) {
    const std::size_t chunk = 1 + (coded[at] * 2654435761u + at) % spread;
    const std::size_t taken = std::min(chunk, coded.size() - at);
    chunked.Feed(coded.subspan(at, taken));
    JpegScanDecoder copy = resumed;
    copy.Feed(coded.subspan(at, taken));
    resumed = copy;
    at += taken;
  }
  if (!SameOutcome(whole, chunked) || !SameOutcome(whole, resumed)) std::abort();
  // Two decoders still decoding after the same bytes take any more alike.
  if (whole.status() == JpegScanDecoder::Status::kDecoding && !whole.SameCourse(chunked)) {
    std::abort();
  }
  if (coded.size() <= kLongestCompared) {
    ReferenceScanDecoder plain(*layout, first);
    plain.Feed(coded);
    if (!SameAsPlain(whole, plain, layout->componentCount)) std::abort();
  }
  if (whole.mcus() > layout->totalMcus) std::abort();
  if (repeats) return 0;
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
