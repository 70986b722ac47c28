#pragma once

#include <optional>
#include <string_view>

// What a piece is. jpeg: one image, from its start (FF D8 FF and a marker
// that may follow it) to its end as the structure walk finds it. jfif: the
// pieces of markscan and markcut, from one FF D8 FF E0 to the next.
enum class PieceType { kJpeg, kJfif };

// How the pieces of a type are cut from the source, apart from the format
// they hold: from one start signature to the next start at least 1024
// bytes on (jfif), or as one image each, up to where its structure walk
// ends it (jpeg).
enum class PieceCut { kSignatureToSignature, kWholeImage };

inline constexpr PieceCut CutOf(PieceType type) {
  return type == PieceType::kJpeg ? PieceCut::kWholeImage : PieceCut::kSignatureToSignature;
}

// The word that names a piece type, on the command line (--type=) and in
// the report's head, and the type a word names.
inline constexpr std::string_view PieceTypeWord(PieceType type) {
  return type == PieceType::kJpeg ? "jpeg" : "jfif";
}

inline constexpr std::optional<PieceType> PieceTypeOfWord(std::string_view word) {
  for (PieceType type : {PieceType::kJpeg, PieceType::kJfif}) {
    if (word == PieceTypeWord(type)) return type;
  }
  return std::nullopt;
}
