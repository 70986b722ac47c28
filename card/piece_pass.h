#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "card/piece_sink.h"
#include "card/source_reader.h"
#include "common/card_failure.h"

// The pass over the reader's window, whatever way its pieces are cut:
// where in the source its bytes have gone up to, to the piece under way or
// to none, split where unreadable ranges begin and end.
class PiecePass {
 public:
  explicit PiecePass(PieceSink& sink) : sink_(sink) {}

  PieceSink& Sink() { return sink_; }
  // The reader whose window the pass goes over, from its next block on.
  void Over(const SourceReader& reader) { reader_ = &reader; }
  std::span<const std::uint8_t> Window() const { return reader_->Window(); }
  std::uint64_t WindowOffset() const { return reader_->WindowOffset(); }

  // Bytes of the source up to here have gone to their piece, or to none.
  std::uint64_t Passed() const { return passed_; }
  // Where the bytes end that the window's block lets the cutter cut: a
  // start in the last bytes of the window cannot be told yet, and those
  // bytes wait for the next block.
  std::uint64_t SettledEnd() const;
  // A resumed run's pass starts here.
  void StartAt(std::uint64_t offset) { passed_ = offset; }

  // Gives the window's bytes from Passed() up to `to` to the piece under
  // way, if there is one.
  CardResult PassTo(std::uint64_t to);
  // Gives the window's bytes from Passed() up to `to` to the piece under
  // way as far as `rule` (with Feed and Ended, as ImagePieceRule) says they
  // belong to it; stops where it ends.
  template <typename Rule>
  CardResult PassFedTo(std::uint64_t to, Rule& rule);
  // Steps over the bytes up to `offset` without giving them to a piece.
  void StepTo(std::uint64_t offset) { passed_ = offset; }
  // The pass goes on from `offset`, as far back as the window reaches: the
  // bytes after it were taken for an image that proved none, or too long.
  void GoBackTo(std::uint64_t offset);

 private:
  // Where the stretch of bytes from Passed() ends that are all readable or
  // all unreadable, up to `to`.
  struct Stretch {
    std::uint64_t end = 0;
    bool zeroFill = false;
  };
  Stretch NextStretch(std::uint64_t to);
  std::span<const std::uint8_t> BytesOf(const Stretch& stretch) const;

  PieceSink& sink_;
  const SourceReader* reader_ = nullptr;
  std::uint64_t passed_ = 0;
  // The first unreadable range that may still lie at or after passed_.
  std::size_t unreadableCursor_ = 0;
};

template <typename Rule>
CardResult PiecePass::PassFedTo(std::uint64_t to, Rule& rule) {
  while (passed_ < to) {
    const Stretch stretch = NextStretch(to);
    const std::span<const std::uint8_t> bytes = BytesOf(stretch);
    const std::size_t taken = rule.Feed(bytes);
    if (CardResult failed = sink_.AppendToPiece(bytes.first(taken), stretch.zeroFill)) {
      return failed;
    }
    passed_ += taken;
    if (rule.Ended()) return std::nullopt;
  }
  return std::nullopt;
}
