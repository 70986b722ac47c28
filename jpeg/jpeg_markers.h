#pragma once

#include <cstdint>

// The JPEG marker codes (the byte after FF) that markcard reads, and the
// groups of them its walks ask about, in one place.
namespace jpeg_marker {

inline constexpr std::uint8_t kStartOfImage = 0xD8;
inline constexpr std::uint8_t kEndOfImage = 0xD9;
inline constexpr std::uint8_t kStartOfScan = 0xDA;
inline constexpr std::uint8_t kDefineQuantization = 0xDB;
inline constexpr std::uint8_t kNumberOfLines = 0xDC;
inline constexpr std::uint8_t kDefineRestart = 0xDD;
inline constexpr std::uint8_t kDefineHuffman = 0xC4;
inline constexpr std::uint8_t kReservedJpg = 0xC8;
inline constexpr std::uint8_t kDefineArithmetic = 0xCC;
inline constexpr std::uint8_t kBaseline = 0xC0;
inline constexpr std::uint8_t kExtendedHuffman = 0xC1;
inline constexpr std::uint8_t kProgressiveHuffman = 0xC2;
inline constexpr std::uint8_t kFirstRestart = 0xD0;
inline constexpr std::uint8_t kFirstApplication = 0xE0;  // APP0, JFIF's
inline constexpr std::uint8_t kApplication2 = 0xE2;      // APP2, a multi-picture index's
inline constexpr std::uint8_t kComment = 0xFE;

// RST0-RST7, which stand in coded data between restart intervals.
constexpr bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// APP0-APP15.
constexpr bool IsApplication(std::uint8_t code) { return code >= 0xE0 && code <= 0xEF; }

// C0-CF less DHT (C4), the reserved JPG (C8) and DAC (CC).
constexpr bool IsStartOfFrame(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != kDefineHuffman && code != kReservedJpg &&
         code != kDefineArithmetic;
}

// The frames whose components are each coded in one scan of their own, the
// whole image in one pass: baseline, extended and lossless, Huffman or
// arithmetic. Progressive frames (C2, C6, CA, CE) refine the image over
// several scans; the differential ones (C5-C7, CD-CF) belong to a
// hierarchy of frames.
constexpr bool IsSequentialFrame(std::uint8_t code) {
  return code == 0xC0 || code == 0xC1 || code == 0xC3 || code == 0xC9 || code == 0xCB;
}

// The segments that carry no table the decoder needs: DAC, DQT, APP0-APP15
// and COM.
constexpr bool IsSkippedByTheDecoder(std::uint8_t code) {
  return code == kDefineArithmetic || code == kDefineQuantization || IsApplication(code) ||
         code == kComment;
}

// The segments that may stand among the tables, before the frame or between
// scans: DHT, DAC, DQT, DRI, APP0-APP15 and COM. The hierarchical markers
// (DHP, EXP) are left out: a hierarchical image has several frames, which
// the walks do not follow.
constexpr bool IsTableOrMiscSegment(std::uint8_t code) {
  return code == kDefineHuffman || code == kDefineRestart || IsSkippedByTheDecoder(code);
}

// What may follow FF D8 as an image's first marker: a table or other
// segment, or a frame. What a writer puts first varies: JFIF and Exif an
// APPn, a bare encoder DQT, some cameras a COM.
constexpr bool MayOpenAnImage(std::uint8_t code) {
  return IsTableOrMiscSegment(code) || IsStartOfFrame(code);
}

}  // namespace jpeg_marker
