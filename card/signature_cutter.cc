#include "card/signature_cutter.h"

#include <algorithm>
#include <span>

#include "card/piece_pass.h"
#include "card/run_resume.h"
#include "scan/signature_search.h"

// Hands every start in the window to the rule, and the bytes before each
// start, and then those up to `settled`, to the piece under way.
CardResult SignatureCutter::CutWindow(PiecePass& pass, std::uint64_t settled) {
  const std::span<const std::uint8_t> window = pass.Window();
  const std::uint64_t base = pass.WindowOffset();
  // The carried bytes hold one more byte than a signature needs: a start
  // among them was seen in the window before.
  const std::size_t from = static_cast<std::size_t>(std::max(searchedTo_, base) - base);
  if (!window.empty()) {
    searchedTo_ = base + window.size() - std::min(window.size(), kStartSignature.size() - 1);
  }
  PieceSink& sink = pass.Sink();
  for (std::size_t at = FindSignature(window, from); at != kNoSignature;
       at = FindSignature(window, at + 1)) {
    const std::uint64_t start = base + at;
    if (CardResult failed = pass.PassTo(start)) return failed;
    if (rule_.Start(start)) {
      if (CardResult failed = sink.EndPiece(nullptr, std::nullopt)) return failed;
    }
    if (!sink.PieceOpen()) {
      if (CardResult failed = sink.BeginPiece(start)) return failed;
    }
  }
  return pass.PassTo(settled);
}

// The last piece runs to the source's end, if it is long enough to be one.
CardResult SignatureCutter::CutToEnd(PiecePass& pass, std::uint64_t end) {
  if (CardResult failed = pass.PassTo(end)) return failed;
  if (rule_.End(end)) return pass.Sink().EndPiece(nullptr, std::nullopt);
  pass.Sink().DropPiece();
  return std::nullopt;
}

std::uint64_t SignatureCutter::GoesOnFrom(const ResumePoint& point) const {
  return point.readFrom;
}
