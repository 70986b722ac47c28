/*
 * Walks the reader's window from passed_ onward in stretches that are wholly readable or wholly
 * unreadable, and hands them to the sink while a piece is open. Over must have set a reader first.
 * Moving passed_ forward needs no care for unreadableCursor_, which catches up in NextStretch.
 */
#include "card/piece_pass.h"

#include <algorithm>
#include <vector>

CardResult PiecePass::PassTo(std::uint64_t to) {
  while (passed_ < to) {
    const Stretch stretch = NextStretch(to);
    if (sink_.PieceOpen()) {
      if (CardResult failed = sink_.AppendToPiece(BytesOf(stretch), stretch.zeroFill)) {
        return failed;
      }
    }
    passed_ = stretch.end;
  }
  return std::nullopt;
}

std::uint64_t PiecePass::SettledEnd() const {
  const std::span<const std::uint8_t> window = reader_->Window();
  const std::uint64_t windowEnd = reader_->WindowOffset() + window.size();
  // A window shorter than kCarried settles nothing, and the inner min keeps the subtraction from
  // wrapping.
  return std::max(passed_,
                  windowEnd - std::min<std::uint64_t>(window.size(), SourceReader::kCarried));
}

void PiecePass::GoBackTo(std::uint64_t offset) {
  passed_ = std::max(offset, reader_->WindowOffset());
  // NextStretch only moves the cursor forward, so ranges already skipped must be searched again.
  unreadableCursor_ = 0;
}

PiecePass::Stretch PiecePass::NextStretch(std::uint64_t to) {
  const std::vector<UnreadableRange>& unreadable = reader_->Unreadable();
  while (unreadableCursor_ < unreadable.size() && unreadable[unreadableCursor_].End() <= passed_) {
    ++unreadableCursor_;
  }
  std::uint64_t end = to;
  bool zeroFill = false;
  if (unreadableCursor_ < unreadable.size()) {
    const UnreadableRange& next = unreadable[unreadableCursor_];
    // With a range from 100 to 200 and `to` at 300, passed_ at 50 gives a readable stretch to 100,
    // then zero fill to 200, then the rest.
    zeroFill = next.offset <= passed_;
    end = std::min(to, zeroFill ? next.End() : next.offset);
  }
  return Stretch{end, zeroFill};
}

std::span<const std::uint8_t> PiecePass::BytesOf(const Stretch& stretch) const {
  return reader_->Window().subspan(static_cast<std::size_t>(passed_ - reader_->WindowOffset()),
                                   static_cast<std::size_t>(stretch.end - passed_));
}
