#pragma once

#include "jpeg/jpeg_coded_layout.h"

// Whether two images' first scans are coded alike, as a search that follows
// many photos' coded data at once asks: those that decode alike can share
// one decoder's course, those that are proven alike can share one layout.

// Whether two Huffman tables give the same symbols to the same codes: the
// same number of codes of each length, and the same symbols in order.
bool SameHuffmanTable(const JpegHuffmanTable& a, const JpegHuffmanTable& b);

// Whether two images' coded data decodes alike, byte for byte: the same
// blocks in the MCU with the same tables, the same sample precision, and no
// restart intervals (which tie the decoding to the MCU count).
bool SameJpegCoding(const JpegCodedLayout& a, const JpegCodedLayout& b);

// Whether two images decode, and are proven, alike: their coding, and the
// frame's size and sampling, and every table defined alike. Where their
// headers begin or end does not matter: a decoder is told where the coded
// data starts.
bool SameJpegLayout(const JpegCodedLayout& a, const JpegCodedLayout& b);
