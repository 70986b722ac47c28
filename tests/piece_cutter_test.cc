#include "card/piece_cutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/piece_pass.h"
#include "card/piece_rule.h"
#include "card/source_reader.h"
#include "host/raw_media_source.h"
#include "tests/fake_host_files.h"
#include "tests/jpeg_fixture.h"
#include "tests/test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A piece as the sink took it: where it starts, the bytes it was given,
// which of them stand for unreadable ones, and what the cutter said at its
// end.
struct TakenPiece {
  std::uint64_t start = 0;
  Bytes bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroFilled;  // offset in the source, length
  std::optional<std::uint64_t> keepLength;
  std::optional<std::uint64_t> imageLength;
  bool incomplete = false;

  std::uint64_t Kept() const { return keepLength.value_or(bytes.size()); }
};

// Takes what the cutter hands it, with no file behind it.
class TakingSink final : public PieceSink {
 public:
  bool PieceOpen() const override { return open_.has_value(); }
  std::uint64_t PieceStart() const override { return open_->start; }
  std::uint64_t PieceSpanLength() const override { return open_->bytes.size(); }
  CardResult BeginPiece(std::uint64_t start) override {
    EXPECT_FALSE(open_) << "a piece begun at " << start << " while one is open";
    open_.emplace().start = start;
    return std::nullopt;
  }
  CardResult AppendToPiece(std::span<const std::uint8_t> bytes, bool zeroFill) override {
    if (zeroFill && !bytes.empty()) {
      open_->zeroFilled.emplace_back(open_->start + open_->bytes.size(), bytes.size());
    }
    open_->bytes.insert(open_->bytes.end(), bytes.begin(), bytes.end());
    return std::nullopt;
  }
  CardResult EndPiece(const PieceRecord* shape, std::optional<std::uint64_t> keepLength) override {
    open_->keepLength = keepLength;
    if (shape != nullptr) {
      open_->imageLength = shape->imageLength;
      open_->incomplete = shape->incomplete.has_value();
    }
    pieces.push_back(std::move(*open_));
    open_.reset();
    return std::nullopt;
  }
  void DropPiece() override {
    ++dropped;
    open_.reset();
  }
  void CountFalseStart() override { ++falseStarts; }
  void DropFalseStart() override {
    ++falseStarts;
    open_.reset();
  }

  std::vector<TakenPiece> pieces;
  int dropped = 0;
  int falseStarts = 0;

 private:
  std::optional<TakenPiece> open_;
};

struct Source {
  Bytes bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;  // [first, second)
  std::vector<std::size_t> readPattern;
};

// Carves `source` with the cutter of `cut`, block by block as the run does;
// the ranges the reader found unreadable go into `unreadable`.
TakingSink Carve(PieceCut cut, const Source& source,
                 std::vector<UnreadableRange>* unreadable = nullptr) {
  FakeHostFiles host;
  host.files["card"].bytes = source.bytes;
  host.files["card"].unreadable = source.unreadable;
  host.readPattern = source.readPattern;
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenForReading("card", &file), io_code::kOk);
  RawMediaSource media(host, file, FileSize{true, source.bytes.size()});
  SourceReader reader(media, false);
  TakingSink sink;
  PiecePass pass(sink);
  pass.Over(reader);
  const std::unique_ptr<PieceCutter> cutter = MakePieceCutter(cut);
  while (reader.Next()) {
    EXPECT_FALSE(cutter->CutWindow(pass, pass.SettledEnd()));
    if (reader.Held() >= SourceReader::kMostHeld - 1) reader.ReleaseOldest();
  }
  EXPECT_EQ(reader.BlockEnd(), source.bytes.size());
  EXPECT_FALSE(cutter->CutToEnd(pass, reader.BlockEnd()));
  if (unreadable != nullptr) *unreadable = reader.Unreadable();
  return sink;
}

// The pieces that markcut cuts from markscan's list of the same bytes.
std::vector<PieceSpan> ListPieces(const Bytes& bytes) {
  PieceRule rule;
  std::vector<PieceSpan> spans;
  for (std::uint64_t offset : ReferenceOffsets(bytes)) {
    if (std::optional<PieceSpan> ended = rule.Start(offset)) spans.push_back(*ended);
  }
  if (std::optional<PieceSpan> last = rule.End(bytes.size())) spans.push_back(*last);
  return spans;
}

constexpr std::uint64_t kBlock = SourceReader::kBlockSize;

// The signature cutter cuts, window by window, the very pieces that the
// rule cuts from every start of the whole source at once: starts that
// straddle a block's end, starts too close to end a piece, a last piece
// too short to keep, unreadable stretches and reads cut short.
TEST(SignatureCutter, CutsThePiecesOfTheWholeSourceListWindowByWindow) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> starts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
    std::vector<std::size_t> readPattern;
  };
  const std::vector<Case> cases = {
      {"starts across block ends", {100, kBlock - 2, kBlock - 1 + 4, 2 * kBlock - 3}, {}, {}},
      {"starts in the bytes carried to the next window", {100, kBlock - 5, 2 * kBlock - 4}, {}, {}},
      {"starts closer than a piece's least length", {5000, 5500, 6000, 6023, 9000}, {}, {}},
      {"a last piece too short to keep", {1000, 3 * kBlock + 734}, {}, {}},
      {"unreadable stretches inside pieces and between them",
       {1000, 70000, kBlock + 10, 2 * kBlock + 7},
       {{60000, 65000}, {kBlock - 100, kBlock + 9000}, {2 * kBlock, 2 * kBlock + 7}},
       {}},
      {"reads cut short", {1000, kBlock - 3, kBlock + 4096}, {}, {4096, 1, 700001, 99999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source{Filler(3 * kBlock + 1234, 7), c.unreadable, c.readPattern};
    for (std::uint64_t at : c.starts) Plant(source.bytes, static_cast<std::size_t>(at));
    std::vector<UnreadableRange> unreadable;
    const TakingSink sink = Carve(PieceCut::kSignatureToSignature, source, &unreadable);
    // What the reader could not read counts as zeros, and holds no start.
    Bytes read = source.bytes;
    for (const UnreadableRange& range : unreadable) {
      std::fill_n(read.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length, 0);
    }
    EXPECT_EQ(unreadable.empty(), c.unreadable.empty());
    const std::vector<PieceSpan> expected = ListPieces(read);
    ASSERT_EQ(sink.pieces.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
      SCOPED_TRACE("piece " + std::to_string(n));
      const TakenPiece& piece = sink.pieces[n];
      EXPECT_EQ(piece.start, expected[n].start);
      ASSERT_EQ(piece.bytes.size(), expected[n].Length());
      // The bytes as they were read, and the unreadable ones marked,
      // exactly where the reader could not read them.
      std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroFilled;
      for (const UnreadableRange& range : unreadable) {
        const std::uint64_t from = std::max(range.offset, piece.start);
        const std::uint64_t to = std::min(range.End(), expected[n].end);
        if (from < to) zeroFilled.emplace_back(from, to - from);
      }
      EXPECT_EQ(piece.zeroFilled, zeroFilled);
      EXPECT_TRUE(std::equal(piece.bytes.begin(), piece.bytes.end(),
                             read.begin() + static_cast<std::ptrdiff_t>(piece.start)));
    }
    EXPECT_EQ(sink.dropped, c.name == std::string("a last piece too short to keep") ? 1 : 0);
  }
}

// The image cutter cuts each image whole, wherever the blocks split it,
// steps over a start whose header is none, and counts it.
TEST(ImageCutter, CutsEachImageWholeAcrossBlocksAndCountsAFalseStart) {
  const Bytes first = Fixture("baseline");
  const Bytes second = Fixture("exif_progressive");
  Source source{Filler(3 * kBlock, 5), {}, {}};
  // A start whose first segment's length points at no marker.
  const Bytes falseStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42};
  const std::uint64_t firstAt = 20000;
  const std::uint64_t falseAt = 300000;
  const std::uint64_t secondAt = kBlock - second.size() / 2;
  std::copy(first.begin(), first.end(), source.bytes.begin() + firstAt);
  std::copy(falseStart.begin(), falseStart.end(), source.bytes.begin() + falseAt);
  std::copy(second.begin(), second.end(), source.bytes.begin() + secondAt);
  const TakingSink sink = Carve(PieceCut::kWholeImage, source);
  ASSERT_EQ(sink.pieces.size(), 2u);
  const std::vector<std::pair<std::uint64_t, const Bytes*>> images = {{firstAt, &first},
                                                                      {secondAt, &second}};
  for (std::size_t n = 0; n < images.size(); ++n) {
    SCOPED_TRACE("image " + std::to_string(n));
    const TakenPiece& piece = sink.pieces[n];
    EXPECT_EQ(piece.start, images[n].first);
    EXPECT_EQ(piece.imageLength, images[n].second->size());
    EXPECT_FALSE(piece.incomplete);
    ASSERT_GE(piece.bytes.size(), piece.Kept());
    EXPECT_EQ(Bytes(piece.bytes.begin(), piece.bytes.begin() + piece.Kept()), *images[n].second);
  }
  EXPECT_EQ(sink.falseStarts, 1);
}

}  // namespace
