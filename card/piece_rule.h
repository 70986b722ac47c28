#pragma once

#include <cstdint>
#include <optional>

// Where a piece lies in the source: from its start up to, not including,
// its end.
struct PieceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  std::uint64_t Length() const { return end - start; }
  friend bool operator==(PieceSpan, PieceSpan) = default;
};

// The rule that forms pieces from the starts the search finds, fed them in
// ascending order. A piece runs from one start up to the first later start
// at least kMinimumPieceLength further on; the starts in between belong to
// it. The last piece runs to the end of the source and is kept only if it
// is that long too. Nothing before the first start belongs to any piece.
// These are the pieces that markcut cuts from markscan's list.
class PieceRule {
 public:
  static constexpr std::uint64_t kMinimumPieceLength = 1024;

  // A start at `offset`. Gives the piece that it ends, if it ends one; the
  // start then begins the next piece.
  std::optional<PieceSpan> Start(std::uint64_t offset);
  // The source ends at `size`: gives the last piece, if it is long enough.
  std::optional<PieceSpan> End(std::uint64_t size) const;
  // The start of the piece under way, if one is.
  std::optional<std::uint64_t> OpenStart() const { return openStart_; }

 private:
  std::optional<std::uint64_t> openStart_;
};
