#include <algorithm>

#include "card/fragment_search.h"
#include "jpeg/jpeg_coded_data_likeness.h"
#include "jpeg/jpeg_coding_likeness.h"

// The decode of each image's first fragment, and the decoder states kept
// at its cluster boundaries up to the late break.

void FragmentSearch::DecodeFirstFragment(Image& image) {
  const std::uint64_t size = source_.Size();
  if (image.start >= size) return;
  const std::size_t headerLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBytes, size - image.start));
  const std::span<std::uint8_t> header = std::span(buffer_).first(headerLength);
  if (!source_.ReadAt(image.start, header)) return;
  std::optional<JpegCodedLayout> layout = ReadJpegCodedLayout(header);
  if (layout) {
    image.codedStart = image.start + layout->codedDataOffset;
  } else {
    layout = JoinSplitHeader(image, header);
  }
  if (!layout || layout->coding != JpegCodedLayout::Coding::kBaseline) return;
  image.layout = SharedLayout(*layout);
  // One shared with an image before may have let go of its tables.
  KeepDecodeTables(*image.layout);
  JpegScanDecoder decoder(*image.layout, image.codedStart);
  std::uint64_t at = image.codedStart;
  const std::uint64_t dataEnd = DataEnd();
  // Fed a cluster at a time, so that the state at each boundary is kept.
  while (at < dataEnd && decoder.status() == JpegScanDecoder::Status::kDecoding) {
    const std::uint64_t boundary = geometry_.BoundaryAtOrAfter(at + 1);
    std::uint64_t blockEnd = std::min<std::uint64_t>(boundary, dataEnd);
    if (blockEnd - at > buffer_.size()) blockEnd = at + buffer_.size();
    const std::span<std::uint8_t> block = std::span(buffer_).first(blockEnd - at);
    if (!source_.ReadAt(at, block)) break;
    decoder.Feed(block);
    at = blockEnd;
    if (decoder.status() == JpegScanDecoder::Status::kDecoding && geometry_.IsBoundary(at)) {
      if (image.kept.size() == kMostKeptStates) image.kept.erase(image.kept.begin());
      image.kept.push_back(KeptState{at, decoder, CouldBeCodedData(block)});
    }
  }
  // An image whose coded data ends is whole. One still sound at the data
  // area's end goes on where allocation wraps round to: the data area's
  // start.
  const bool cut = decoder.status() == JpegScanDecoder::Status::kDecoding && at >= dataEnd &&
                   image.start >= geometry_.origin;
  if (decoder.status() != JpegScanDecoder::Status::kBroken && !cut) {
    if (image.headerRest != 0 && decoder.status() == JpegScanDecoder::Status::kEnded) {
      ProveSplitHeaderWhole(image, decoder.endOffset());
    }
    Release(image);
    return;
  }
  image.wraps = cut;
  image.breakOffset = cut ? dataEnd : decoder.breakOffset();
  DecodeInline(image);
  // A code that spans the joint begins at most 4 bytes before it.
  std::erase_if(image.kept,
                [&](const KeptState& kept) { return kept.boundary > image.breakOffset + 4; });
  KeepLateBreakStates(image);
  image.followed = !image.kept.empty();
  image.coding = static_cast<std::uint32_t>(images_.size() - 1);
  for (const Image& earlier : images_) {
    if (&earlier == &image) break;
    if (earlier.followed && SameJpegCoding(*earlier.layout, *image.layout)) {
      image.coding = earlier.coding;
      break;
    }
  }
  image.outcome.kind = image.followed ? FragmentSearchOutcome::Kind::kNoneFound
                                      : FragmentSearchOutcome::Kind::kNotFollowed;
  if (!image.followed) Release(image);
  // It waits for its window: its decoding tables are made again then.
  ++decodeTablesKept_;
  if (decodeTablesKept_ > kDecodeTablesKept) LetGoOfIdleDecodeTables();
}

void FragmentSearch::KeepLateBreakStates(Image& image) {
  // The last kKeptStates stay however far before the break they lie (a
  // cluster larger than kLateBreakBytes); the others only within it.
  const std::size_t count = image.kept.size();
  std::size_t firstKept = 0;
  while (firstKept + kKeptStates < count &&
         image.kept[firstKept].boundary + kLateBreakBytes < image.breakOffset) {
    ++firstKept;
  }
  // Of those further back, one after a cluster that no photo's coded data
  // fills (one value throughout, as the zeros read for an unreadable unit)
  // is let go of: the decode only ran on through that cluster.
  const auto last = image.kept.end() - static_cast<std::ptrdiff_t>(std::min(kKeptStates, count));
  const auto late = image.kept.begin() + static_cast<std::ptrdiff_t>(firstKept);
  image.kept.erase(
      std::remove_if(late, last, [](const KeptState& kept) { return !kept.afterCodedData; }), last);
  image.kept.erase(image.kept.begin(), late);
  for (std::size_t at = 0; at + kKeptStates < image.kept.size(); ++at) {
    image.kept[at].beforeTheLast = true;
  }
}
