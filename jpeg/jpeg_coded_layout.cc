/*
 * Turns a JPEG header into what an entropy decoder needs. One pass over the segments fills a
 * single layout: Huffman tables and the restart interval as they come, then the frame's size and
 * sampling, and at the first scan the block order and MCU counts. The scan is checked against the
 * frame and tables read before it, so segment order matters. For a baseline scan the Huffman
 * tables are then expanded into look-up tables, a step that can be repeated later from the layout
 * alone.
 */
#include "jpeg/jpeg_coded_layout.h"

#include <algorithm>

#include "jpeg/jpeg_markers.h"

namespace {

using jpeg_marker::IsStartOfFrame;
using jpeg_marker::kDefineHuffman;
using jpeg_marker::kDefineRestart;
using jpeg_marker::kStartOfImage;
using jpeg_marker::kStartOfScan;

// Checks no bounds: the caller must know that at + 1 lies inside `bytes`.
std::uint16_t Big16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Builds the decoding form of one table from the 16 code counts and the
// symbols of a DHT entry. Fails where the counts overflow the code space.
bool BuildHuffmanTable(std::span<const std::uint8_t> counts, std::span<const std::uint8_t> symbols,
                       JpegHuffmanTable* table) {
  *table = JpegHuffmanTable{};
  // Canonical codes count up within a length and double on passing to the next. With no code of
  // length 1, two of length 2 and one of length 3, length 2 starts at code 0 (00, 01), the count
  // reaches 2, and doubling makes length 3 start at 4 (100) with symbol index 2.
  std::uint32_t code = 0;
  std::uint16_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const std::uint8_t count = counts[static_cast<std::size_t>(length - 1)];
    table->firstCode[length] = static_cast<std::uint16_t>(code);
    table->codeCount[length] = count;
    table->firstIndex[length] = index;
    for (std::uint32_t k = 0; k < count; ++k, ++code, ++index) {
      // A code must fit in its length's bits. Three codes of length 1 fail here: the third would
      // be 2, and one bit holds only 0 and 1.
      if (code >= (1u << length)) return false;
    }
    code <<= 1;
  }
  std::copy(symbols.begin(), symbols.end(), table->symbols.begin());
  table->defined = true;
  return true;
}

// One segment may hold several tables back to back, and a table for a slot already filled replaces
// the earlier one.
bool ReadHuffmanSegment(std::span<const std::uint8_t> body, JpegCodedLayout* layout) {
  std::size_t at = 0;
  while (at < body.size()) {
    // One byte of class and slot, then the 16 counts.
    if (body.size() - at < 17) return false;
    const std::uint8_t tableClass = body[at] >> 4;
    const std::uint8_t slot = body[at] & 0x0F;
    if (tableClass > 1 || slot > 3) return false;
    const std::span<const std::uint8_t> counts = body.subspan(at + 1, 16);
    std::size_t symbolCount = 0;
    for (std::uint8_t count : counts) symbolCount += count;
    // 256 is the room in `symbols`, which BuildHuffmanTable fills without a check of its own. The
    // subtraction cannot wrap, since 17 bytes are known to be there.
    if (symbolCount > 256 || body.size() - at - 17 < symbolCount) return false;
    JpegHuffmanTable& table = tableClass == 0 ? layout->dcTables[slot] : layout->acTables[slot];
    if (!BuildHuffmanTable(counts, body.subspan(at + 17, symbolCount), &table)) return false;
    at += 17 + symbolCount;
  }
  return true;
}

struct FrameComponent {
  std::uint8_t id = 0;
  std::uint8_t horizontal = 1;
  std::uint8_t vertical = 1;
};

// What the scan needs from the frame but the layout does not keep: it lives only while the header
// is read.
struct FrameRead {
  bool seen = false;
  std::array<FrameComponent, 4> components{};
};

bool ReadFrameSegment(std::uint8_t code, std::span<const std::uint8_t> body,
                      JpegCodedLayout* layout, FrameRead* frame) {
  // A second frame in one header is refused, so the sizes and sampling maxima come from one frame.
  if (frame->seen || body.size() < 6) return false;
  frame->seen = true;
  layout->precision = body[0];
  layout->height = Big16(body, 1);
  layout->width = Big16(body, 3);
  layout->componentCount = body[5];
  const std::uint8_t count = layout->componentCount;
  // A height of 0 is given later by a DNL marker, which the decoder does not
  // follow; it can count no MCUs against it.
  if (layout->width == 0 || layout->height == 0 || count == 0 || count > 4 ||
      body.size() != 6 + 3u * count) {
    return false;
  }
  for (std::uint8_t c = 0; c < count; ++c) {
    FrameComponent& component = frame->components[c];
    component.id = body[6 + 3u * c];
    // The two factors share a byte: 0x21 is 2 across and 1 down.
    component.horizontal = body[7 + 3u * c] >> 4;
    component.vertical = body[7 + 3u * c] & 0x0F;
    if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 ||
        component.vertical > 4) {
      return false;
    }
    layout->maxHorizontal = std::max(layout->maxHorizontal, component.horizontal);
    layout->maxVertical = std::max(layout->maxVertical, component.vertical);
  }
  if (code == jpeg_marker::kBaseline || code == jpeg_marker::kExtendedHuffman) {
    layout->coding = JpegCodedLayout::Coding::kBaseline;
  } else if (code == jpeg_marker::kProgressiveHuffman) {
    layout->coding = JpegCodedLayout::Coding::kProgressive;
  } else {
    layout->coding = JpegCodedLayout::Coding::kOther;
  }
  return true;
}

std::uint32_t CeilDiv(std::uint32_t value, std::uint32_t by) { return (value + by - 1) / by; }

// The scan decides the MCU: every component of the frame interleaved, or the
// one component of a one-component frame. A scan of some components only
// belongs to a sequential image of several scans, which is not followed.
bool ReadScanSegment(std::span<const std::uint8_t> body, const FrameRead& frame,
                     JpegCodedLayout* layout) {
  if (!frame.seen || body.empty()) return false;
  const std::uint8_t count = body[0];
  if (count < 1 || count > 4 || body.size() != 4 + 2u * count) return false;
  // Only the scan's length is checked for the other codings. The rules below are those of a
  // sequential scan, and a progressive one may break them and still be sound.
  if (layout->coding != JpegCodedLayout::Coding::kBaseline) return true;
  const std::uint8_t spectralStart = body[1 + 2u * count];
  const std::uint8_t spectralEnd = body[2 + 2u * count];
  const std::uint8_t approximation = body[3 + 2u * count];
  // A sequential scan codes all 64 coefficients of a block at once and at full precision.
  if (spectralStart != 0 || spectralEnd != 63 || approximation != 0) return false;
  if (count != layout->componentCount) {
    layout->coding = JpegCodedLayout::Coding::kOther;
    return true;
  }
  std::uint8_t blocks = 0;
  for (std::uint8_t s = 0; s < count; ++s) {
    const std::uint8_t id = body[1 + 2u * s];
    const std::uint8_t dcSlot = body[2 + 2u * s] >> 4;
    const std::uint8_t acSlot = body[2 + 2u * s] & 0x0F;
    // The slot numbers are tested first, as they index arrays of four.
    if (dcSlot > 3 || acSlot > 3 || !layout->dcTables[dcSlot].defined ||
        !layout->acTables[acSlot].defined) {
      return false;
    }
    const FrameComponent* component = nullptr;
    for (std::uint8_t c = 0; c < layout->componentCount; ++c) {
      if (frame.components[c].id == id) component = &frame.components[c];
    }
    if (component == nullptr) return false;
    layout->dcTableOfComponent[s] = dcSlot;
    layout->acTableOfComponent[s] = acSlot;
    // One component alone is coded block by block, whatever its sampling.
    const std::uint32_t blocksOfComponent =
        count == 1 ? 1u : std::uint32_t{component->horizontal} * component->vertical;
    for (std::uint32_t b = 0; b < blocksOfComponent; ++b) {
      // Keeps the MCU within the ten entries of blockComponent. Sampling of 2x2, 1x1 and 1x1 gives
      // 4 + 1 + 1 = 6 blocks, while an interleaved component of 4x4 alone would need 16 and is
      // refused.
      if (blocks == layout->blockComponent.size()) return false;
      layout->blockComponent[blocks++] = s;
    }
  }
  layout->blocksPerMcu = blocks;
  // Here the frame has one component, so its factors are also the maxima and cancel out. A width
  // of 100 with factor 2 gives 200 / 2 = 100 samples, and so 13 blocks of 8.
  if (count == 1) {
    const FrameComponent& only = frame.components[0];
    layout->mcusPerRow =
        CeilDiv(CeilDiv(layout->width * only.horizontal, layout->maxHorizontal), 8);
    layout->mcuRows = CeilDiv(CeilDiv(layout->height * only.vertical, layout->maxVertical), 8);
  } else {
    // A partly filled MCU at the right or bottom edge is coded whole, hence the rounding up: 1000
    // pixels with a largest factor of 2 take 63 MCUs of 16.
    layout->mcusPerRow = CeilDiv(layout->width, 8u * layout->maxHorizontal);
    layout->mcuRows = CeilDiv(layout->height, 8u * layout->maxVertical);
  }
  // Cannot overflow: a side of at most 65535 pixels gives at most 8192 MCUs, and 8192 squared fits
  // in 32 bits.
  layout->totalMcus = layout->mcusPerRow * layout->mcuRows;
  return true;
}

}  // namespace

std::optional<JpegCodedLayout> ReadJpegCodedLayout(std::span<const std::uint8_t> image) {
  if (image.size() < 2 || image[0] != 0xFF || image[1] != kStartOfImage) return std::nullopt;
  JpegCodedLayout layout;
  FrameRead frame;
  std::size_t at = 2;
  for (;;) {
    // Each segment must end exactly where the next FF stands; no stray bytes are skipped in
    // between.
    if (at >= image.size() || image[at] != 0xFF) return std::nullopt;
    // Fill bytes may stand before any marker.
    while (at < image.size() && image[at] == 0xFF) ++at;
    // The marker code and its two length bytes must be there before they are read.
    if (image.size() - at < 3) return std::nullopt;
    const std::uint8_t code = image[at];
    const std::uint16_t length = Big16(image, at + 1);
    if (length < 2 || image.size() - at - 1 < length) return std::nullopt;
    // The length counts its own two bytes but not the marker: a length of 4 leaves a body of 2.
    const std::span<const std::uint8_t> body = image.subspan(at + 3, length - 2u);
    // Moves past the code byte and the segment, to the next marker's FF. After a start of scan
    // this is the first byte of coded data.
    at += 1 + length;
    bool sound = true;
    if (code == kDefineHuffman) {
      sound = ReadHuffmanSegment(body, &layout);
    } else if (code == kDefineRestart) {
      sound = body.size() == 2;
      if (sound) layout.restartInterval = Big16(body, 0);
    } else if (IsStartOfFrame(code)) {
      sound = ReadFrameSegment(code, body, &layout, &frame);
    } else if (code == kStartOfScan) {
      if (!ReadScanSegment(body, frame, &layout)) return std::nullopt;
      layout.codedDataOffset = at;
      if (layout.coding == JpegCodedLayout::Coding::kBaseline) {
        layout.decode = JpegDecodeTablesOf(layout);
      }
      return layout;
    } else {
      // A marker handled by no branch above ends the reading unless the decoder can do without its
      // segment.
      sound = jpeg_marker::IsSkippedByTheDecoder(code);
    }
    if (!sound) return std::nullopt;
  }
}

namespace {

// Goes back from the code ranges to the counts and symbols of a DHT entry, the form the step table
// is built from. The counts fit in a byte, as they were read from bytes.
JpegStepTable StepsOf(const JpegHuffmanTable& table, bool ac) {
  std::array<std::uint8_t, 16> counts{};
  std::size_t symbolCount = 0;
  for (std::size_t length = 1; length <= 16; ++length) {
    counts[length - 1] = static_cast<std::uint8_t>(table.codeCount[length]);
    symbolCount += table.codeCount[length];
  }
  return BuildJpegStepTable(counts, std::span(table.symbols).first(symbolCount), ac);
}

}  // namespace

// Works in two passes: the first counts the defined tables so that each array is allocated once at
// its full size, the second fills them and hands out pointers into them. An array that grew while
// being filled would leave those pointers dangling.
std::shared_ptr<const JpegDecodeTables> JpegDecodeTablesOf(const JpegCodedLayout& layout) {
  // The slots of no table, in every image's tables.
  static const JpegStepTable kNoSteps{};
  static const JpegAcGroupTable kNoGroups{};
  auto tables = std::make_shared<JpegDecodeTables>();
  std::size_t stepTables = 0;
  std::size_t groupTables = 0;
  for (std::size_t slot = 0; slot < layout.dcTables.size(); ++slot) {
    stepTables += (layout.dcTables[slot].defined ? 1 : 0) + (layout.acTables[slot].defined ? 1 : 0);
    groupTables += layout.acTables[slot].defined ? 1 : 0;
  }
  // Each table is written whole as it is made.
  tables->steps = std::make_unique_for_overwrite<JpegStepTable[]>(stepTables);
  tables->groups = std::make_unique_for_overwrite<JpegAcGroupTable[]>(groupTables);
  std::size_t nextSteps = 0;
  std::size_t nextGroups = 0;
  for (std::size_t slot = 0; slot < layout.dcTables.size(); ++slot) {
    // Every slot first points at an empty table, so no pointer in the result is null.
    tables->dcSteps[slot] = &kNoSteps;
    tables->acSteps[slot] = &kNoSteps;
    tables->acGroups[slot] = &kNoGroups;
    if (layout.dcTables[slot].defined) {
      JpegStepTable& steps = tables->steps[nextSteps++];
      steps = StepsOf(layout.dcTables[slot], false);
      tables->dcSteps[slot] = &steps;
    }
    if (layout.acTables[slot].defined) {
      JpegStepTable& steps = tables->steps[nextSteps++];
      steps = StepsOf(layout.acTables[slot], true);
      JpegAcGroupTable& groups = tables->groups[nextGroups++];
      // The groups are derived from the steps, which must therefore be complete by now.
      groups = BuildJpegAcGroupTable(steps);
      tables->acSteps[slot] = &steps;
      tables->acGroups[slot] = &groups;
    }
  }
  return tables;
}
