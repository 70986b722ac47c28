#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The Huffman table of one class and slot, in the form the decoder reads it:
// the codes of each length as a range of code values (the canonical order of
// a DHT segment), and a look-up of the codes of 8 bits or fewer.
struct JpegHuffmanTable {
  bool defined = false;
  // For codes of length L (1..16): the first code value, the number of codes,
  // and the index in `symbols` of the first one.
  std::array<std::uint16_t, 17> firstCode{};
  std::array<std::uint16_t, 17> codeCount{};
  std::array<std::uint16_t, 17> firstIndex{};
  std::array<std::uint8_t, 256> symbols{};
  // Indexed by the next 8 bits: the length of the code they begin (0 where
  // the code is longer than 8 bits or no code begins so) and its symbol.
  std::array<std::uint8_t, 256> shortLength{};
  std::array<std::uint8_t, 256> shortSymbol{};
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
