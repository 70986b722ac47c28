#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/piece_record.h"
#include "sheet/piece_date.h"

// The orders a page can show its pieces in. The page stands in the first,
// that of their offsets; its script puts the pieces in either other by the
// places worked out here, so that the browser compares no text from the
// medium. Each gives every piece its place from 0: order[i] is the index
// of the piece at place i, place[i] the place of piece i.

// By offset, those at one offset in the order given: the run writes photos
// it put back together after all the pieces of the pass, wherever they lie.
std::vector<std::size_t> OffsetOrder(std::span<const PieceRecord> pieces);

// By date (DateOf), earliest first; pieces without a date after all those
// with one, in the order of their offsets, as are pieces of one date.
std::vector<std::size_t> DatePlaces(std::span<const PieceRecord> pieces,
                                    std::span<const PieceDate> dates);

// By the original file's name, then its folder: names compared without
// regard to the case of ASCII letters, then byte by byte. Pieces without
// an original after all those with one, in the order of their offsets, as
// are pieces of one name and folder.
std::vector<std::size_t> NamePlaces(std::span<const PieceRecord> pieces);
