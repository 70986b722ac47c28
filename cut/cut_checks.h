/*
 * Gives each I/O check of the cutting run a fixed location, which RunOutcome carries out beside
 * the error code. CutRun records a host call's result and, when a failure is pending, returns with
 * the constant of that step. One kind of call has several constants where it serves several steps:
 * closing a piece is kClosePiece after a copy, kCloseUnfinishedPiece when the list ran out and
 * kCloseEmptyPiece when nothing was copied.
 */
#pragma once

#include <array>

#include "common/error_location.h"

// The checks of markcut, each with its own location in the fatal I/O error
// report. Every file operation of the run is checked at once.
namespace cut_check {
inline constexpr ErrorLocation kOpenList{0x0002, 0x0015};
inline constexpr ErrorLocation kOpenSource{0x0002, 0x002A};
inline constexpr ErrorLocation kReadFirstValue{0x0002, 0x0040};
inline constexpr ErrorLocation kAtEndOfList{0x0002, 0x0055};
inline constexpr ErrorLocation kReadEndValue{0x0002, 0x006B};
inline constexpr ErrorLocation kCreatePiece{0x0002, 0x0080};
inline constexpr ErrorLocation kSeekSource{0x0002, 0x0096};
inline constexpr ErrorLocation kAtEndExtending{0x0002, 0x00AB};
inline constexpr ErrorLocation kReadExtending{0x0002, 0x00C1};
inline constexpr ErrorLocation kReadChunk{0x0002, 0x00D6};
inline constexpr ErrorLocation kWriteChunk{0x0002, 0x00EC};
inline constexpr ErrorLocation kClosePiece{0x0002, 0x0101};
inline constexpr ErrorLocation kCloseUnfinishedPiece{0x0002, 0x0117};
inline constexpr ErrorLocation kRemoveUnfinishedPiece{0x0002, 0x012C};
inline constexpr ErrorLocation kCloseEmptyPiece{0x0002, 0x0142};
inline constexpr ErrorLocation kRemoveEmptyPiece{0x0002, 0x0157};
inline constexpr ErrorLocation kCloseList{0x0002, 0x016D};
inline constexpr ErrorLocation kCloseSource{0x0002, 0x0182};

// A new constant has to be entered here as well, because the assertion below sees just this array.
inline constexpr std::array kAll{
    kOpenList,         kOpenSource, kReadFirstValue,       kAtEndOfList,           kReadEndValue,
    kCreatePiece,      kSeekSource, kAtEndExtending,       kReadExtending,         kReadChunk,
    kWriteChunk,       kClosePiece, kCloseUnfinishedPiece, kRemoveUnfinishedPiece, kCloseEmptyPiece,
    kRemoveEmptyPiece, kCloseList,  kCloseSource};
static_assert(AllDistinct(kAll), "every check of markcut needs a location of its own");
}  // namespace cut_check
