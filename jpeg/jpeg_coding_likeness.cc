/*
 * Compares two layouts in widening steps: single tables, then the tables that the blocks of an MCU
 * use, then the whole frame with its table slots. Each step builds on the one before it, and the
 * first difference ends the comparison.
 */
#include "jpeg/jpeg_coding_likeness.h"

#include <cstddef>
#include <cstdint>

bool SameHuffmanTable(const JpegHuffmanTable& a, const JpegHuffmanTable& b) {
  return a.codeCount == b.codeCount && a.symbols == b.symbols;
}

bool SameJpegCoding(const JpegCodedLayout& a, const JpegCodedLayout& b) {
  if (a.restartInterval != 0 || b.restartInterval != 0 || a.precision != b.precision ||
      a.blocksPerMcu != b.blocksPerMcu || a.blockComponent != b.blockComponent) {
    return false;
  }
  for (std::uint8_t block = 0; block < a.blocksPerMcu; ++block) {
    // One component number serves both images, as their block maps were found equal above.
    const std::uint8_t component = a.blockComponent[block];
    // Tables are compared by content, each image through its own slot numbers, so the same table
    // kept in slot 0 here and slot 1 there still matches.
    if (!SameHuffmanTable(a.dcTables[a.dcTableOfComponent[component]],
                          b.dcTables[b.dcTableOfComponent[component]]) ||
        !SameHuffmanTable(a.acTables[a.acTableOfComponent[component]],
                          b.acTables[b.acTableOfComponent[component]])) {
      return false;
    }
  }
  return true;
}

bool SameJpegLayout(const JpegCodedLayout& a, const JpegCodedLayout& b) {
  if (a.coding != b.coding || a.width != b.width || a.height != b.height ||
      a.componentCount != b.componentCount || a.maxHorizontal != b.maxHorizontal ||
      a.maxVertical != b.maxVertical || a.mcusPerRow != b.mcusPerRow || a.mcuRows != b.mcuRows ||
      a.totalMcus != b.totalMcus || a.dcTableOfComponent != b.dcTableOfComponent ||
      a.acTableOfComponent != b.acTableOfComponent || !SameJpegCoding(a, b)) {
    return false;
  }
  // Goes over the slots no block uses too. One index serves both kinds, so acTables needs at least
  // as many slots as dcTables.
  for (std::size_t table = 0; table < a.dcTables.size(); ++table) {
    if (a.dcTables[table].defined != b.dcTables[table].defined ||
        a.acTables[table].defined != b.acTables[table].defined ||
        !SameHuffmanTable(a.dcTables[table], b.dcTables[table]) ||
        !SameHuffmanTable(a.acTables[table], b.acTables[table])) {
      return false;
    }
  }
  return true;
}
