#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "jpeg/jpeg_step_table.h"

// The Huffman table of one class and slot, in the form the decoder reads it:
// the codes of each length as a range of code values (the canonical order of
// a DHT segment), and a look-up of the steps of its short codes.
struct JpegHuffmanTable {
  bool defined = false;
  // For codes of length L (1..16): the first code value, the number of codes,
  // and the index in `symbols` of the first one.
  std::array<std::uint16_t, 17> firstCode{};
  std::array<std::uint16_t, 17> codeCount{};
  std::array<std::uint16_t, 17> firstIndex{};
  std::array<std::uint8_t, 256> symbols{};
};

// What the entropy decoder looks its steps up in, made from a layout's
// Huffman tables: a step table for each table, a group table for each AC
// one; some 32 KiB for a colour photo's two tables of each class. A slot
// the image defines no table in looks up a table without steps, shared by
// every image. Held apart from the layout, so that a search that keeps the
// layouts of thousands of photos waiting can let go of them and make them
// again (JpegDecodeTablesOf) only while it decodes.
struct JpegDecodeTables {
  JpegDecodeTables() = default;
  // The slots point into the tables held here.
  JpegDecodeTables(const JpegDecodeTables&) = delete;
  JpegDecodeTables& operator=(const JpegDecodeTables&) = delete;

  std::array<const JpegStepTable*, 4> dcSteps{};
  std::array<const JpegStepTable*, 4> acSteps{};
  std::array<const JpegAcGroupTable*, 4> acGroups{};
  // The tables of the slots the image defines, made once, never moved.
  std::unique_ptr<JpegStepTable[]> steps;
  std::unique_ptr<JpegAcGroupTable[]> groups;
};

// How the first scan of a JPEG image is coded, read from its header: what the
// entropy decoder needs and nothing else (the quantization tables and the
// pixels are libjpeg's business).
struct JpegCodedLayout {
  enum class Coding : std::uint8_t {
    kBaseline,     // SOF0 or SOF1 with one interleaved scan of every component:
                   // the decoder follows it
    kProgressive,  // SOF2: the header is read, the coded data is not followed
    kOther,        // arithmetic, lossless, hierarchical, or sequential in
                   // several scans: not followed
  };
  Coding coding = Coding::kOther;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t precision = 8;
  std::uint8_t componentCount = 0;
  // The largest sampling factors: an MCU covers 8 * maxH by 8 * maxV pixels.
  std::uint8_t maxHorizontal = 1;
  std::uint8_t maxVertical = 1;
  std::uint32_t mcusPerRow = 0;
  std::uint32_t mcuRows = 0;
  std::uint32_t totalMcus = 0;
  // MCUs between restart markers; 0 where there are none.
  std::uint16_t restartInterval = 0;
  // The blocks of one MCU in coding order: which DC predictor (the scan
  // component) and which tables each one uses. At most 10 in a baseline MCU.
  std::uint8_t blocksPerMcu = 0;
  std::array<std::uint8_t, 10> blockComponent{};
  std::array<std::uint8_t, 4> dcTableOfComponent{};
  std::array<std::uint8_t, 4> acTableOfComponent{};
  std::array<JpegHuffmanTable, 4> dcTables{};
  std::array<JpegHuffmanTable, 4> acTables{};
  // Made by ReadJpegCodedLayout; a decoder needs them while it is fed. A
  // cache of what the Huffman tables above say, and so mutable: a holder
  // of many layouts lets go of it and makes it again (see
  // JpegDecodeTablesOf), from one thread.
  mutable std::shared_ptr<const JpegDecodeTables> decode;
  // The offset, from the image's first byte, of the first byte of coded data
  // (just past the start-of-scan segment).
  std::uint64_t codedDataOffset = 0;
};

// Reads the header of the image whose start of image (FF D8) is the first
// byte of `image`, up to and including its first start of scan. Gives
// nothing where the bytes end first or are no sound header: a segment that
// cannot stand where it does, a frame with no components or no size, a table
// that overflows its codes, a scan that names an undefined table. A sound
// header of a coding the decoder does not follow is given, with its coding
// saying so.
std::optional<JpegCodedLayout> ReadJpegCodedLayout(std::span<const std::uint8_t> image);

// The decoding tables of `layout`'s Huffman tables.
std::shared_ptr<const JpegDecodeTables> JpegDecodeTablesOf(const JpegCodedLayout& layout);
