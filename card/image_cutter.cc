/*
 * Cuts JPEG images out of the source as the pass moves over it. Whether the sink has a piece open
 * decides what CutWindow does next: look for a start, or feed bytes to the rule until the rule
 * ends the image. EndImage then records or drops the piece and may send the pass back to search
 * some bytes again. An image may span windows, so the rule keeps its state between calls.
 */
#include "card/image_cutter.h"

#include <algorithm>
#include <span>

#include "card/piece_pass.h"
#include "card/run_resume.h"
#include "jpeg/image_start.h"

namespace {

// How the image ended, as its record says it.
void TellEnding(const ImagePieceRule& rule, const PiecePass& pass, std::uint64_t start,
                PieceRecord* shape) {
  switch (rule.Ending()) {
    case ImageEnding::kFalseStart:
      break;
    case ImageEnding::kComplete:
      shape->imageLength = rule.Length();
      break;
    case ImageEnding::kBroken: {
      const std::uint64_t end = start + rule.Length();
      const std::span<const std::uint8_t> window = pass.Window();
      // The break may lie outside the bytes now held: before the window it counts as no start, and
      // past it the offset is clamped, since subspan must not begin beyond the end.
      const bool atStart =
          end >= pass.WindowOffset() &&
          IsImageStart(window.subspan(static_cast<std::size_t>(
              std::min<std::uint64_t>(end - pass.WindowOffset(), window.size()))));
      shape->incomplete = IncompleteImage{atStart ? "next-start" : "broken", end, std::nullopt};
      break;
    }
    case ImageEnding::kSourceEnd:
      shape->incomplete = IncompleteImage{"source-end", start + rule.Length(), std::nullopt};
      break;
  }
}

// What the image's multi-picture index came to.
void TellListed(const ImagePieceRule& rule, PieceRecord* shape) {
  switch (rule.Listed()) {
    case ListedImages::kNone:
      break;
    case ListedImages::kFollowed:
      shape->multiPicture = MultiPictureNote{true, rule.ListedCount()};
      break;
    case ListedImages::kUnsound:
      shape->multiPicture = MultiPictureNote{false, 0};
      break;
  }
}

}  // namespace

// The image's bytes go to its piece until the rule ends it; outside an
// image, the pass steps to the next start.
CardResult ImageCutter::CutWindow(PiecePass& pass, std::uint64_t settled) {
  const std::span<const std::uint8_t> window = pass.Window();
  const std::uint64_t base = pass.WindowOffset();
  PieceSink& sink = pass.Sink();
  while (pass.Passed() < settled) {
    if (sink.PieceOpen()) {
      if (CardResult failed = pass.PassFedTo(settled, rule_)) return failed;
      if (rule_.Ended()) {
        if (CardResult failed = EndImage(pass)) return failed;
      }
      continue;
    }
    const std::size_t found = FindImageStart(window, static_cast<std::size_t>(pass.Passed() - base));
    // A start at or past settled is left for a later window: with settled at 1000 and a start at
    // 1200, the pass goes to 1000 only.
    if (found == kNoImageStart || base + found >= settled) return pass.PassTo(settled);
    const std::uint64_t start = base + found;
    if (CardResult failed = pass.PassTo(start)) return failed;
    JpegImageEnd header;
    // The header is tried on all the window holds, past settled too. One that merely runs out of
    // bytes has not failed, so its piece begins and the rule judges it.
    header.FeedHeader(window.subspan(found));
    if (header.Failed() && !header.ReachedCodedData() && !HeaderSplitAtCluster(header)) {
      sink.CountFalseStart();
      // One byte on, so that this start is not met again but one just inside it still is.
      pass.StepTo(start + 1);
      continue;
    }
    if (CardResult failed = sink.BeginPiece(start)) return failed;
    // The rule still holds the last image's ending, and would take no bytes without this.
    rule_.Begin();
  }
  return std::nullopt;
}

CardResult ImageCutter::CutToEnd(PiecePass& pass, std::uint64_t end) {
  if (CardResult failed = CutWindow(pass, end)) return failed;
  if (!pass.Sink().PieceOpen()) return std::nullopt;
  // This gives the open piece an ending, which EndImage reads.
  rule_.SourceEnded();
  return EndImage(pass);
}

std::uint64_t ImageCutter::GoesOnFrom(const ResumePoint& point) const {
  return point.piecesEnd;
}

CardResult ImageCutter::EndImage(PiecePass& pass) {
  PieceSink& sink = pass.Sink();
  const std::uint64_t start = sink.PieceStart();
  if (rule_.Ending() == ImageEnding::kFalseStart) {
    sink.DropFalseStart();
    pass.GoBackTo(start + 1);
    return std::nullopt;
  }
  PieceRecord shape;
  TellEnding(rule_, pass, start, &shape);
  TellListed(rule_, &shape);
  const std::uint64_t length = rule_.Length();
  // Unsound listed images leave the piece shorter than the bytes fed: with 9000 fed and a first
  // image of 5000, the pass returns to start + 5000.
  const bool cutBack = length < sink.PieceSpanLength();
  // An image that breaks off after bytes stepped over on the word of
  // lengths between its scans: starts among those are looked for again.
  const std::uint64_t unproven = shape.incomplete ? rule_.UnprovenFrom() : 0;
  // With start 1000, length 800 and unproven 300, the piece still ends at 1800 but the search goes
  // on from 1300.
  if (unproven != 0 && unproven < length) shape.incomplete->startsLookedForFrom = start + unproven;
  if (CardResult failed = sink.EndPiece(&shape, length)) return failed;
  if (unproven != 0 && unproven < length) {
    pass.GoBackTo(start + unproven);
  } else if (cutBack) {
    pass.GoBackTo(start + length);
  }
  return std::nullopt;
}
