#include "card/card_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card/piece_rule.h"
#include "card/source_reader.h"
#include "common/in_out_res.h"
#include "cut/cut_run.h"
#include "scan/scan_run.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMinimum = PieceRule::kMinimumPieceLength;

CardOptions NoDigests() {
  CardOptions options;
  options.makeDigests = false;
  return options;
}

// The pieces by their definition, worked out apart from markcard's own
// code: every signature start, then from each kept start the first start
// at least 1024 bytes further, or the end of the source.
std::vector<CarvedPiece> ModelPieces(const std::vector<std::uint8_t>& source,
                                     std::uint64_t base = 0, std::uint64_t size = 0) {
  if (size == 0) size = base + source.size();
  const std::vector<std::uint64_t> starts = ReferenceOffsets(source);
  std::vector<CarvedPiece> pieces;
  std::size_t next = 0;
  while (next < starts.size()) {
    const std::uint64_t start = starts[next];
    std::size_t later = next + 1;
    while (later < starts.size() && starts[later] - start < kMinimum) ++later;
    const std::uint64_t end = later < starts.size() ? starts[later] : size - base;
    if (end - start < kMinimum) break;
    CarvedPiece piece;
    piece.offset = base + start;
    const std::uint64_t storedEnd = std::min<std::uint64_t>(end, source.size());
    piece.bytes.assign(source.begin() + static_cast<std::ptrdiff_t>(start),
                       source.begin() + static_cast<std::ptrdiff_t>(storedEnd));
    piece.bytes.resize(end - start, 0);
    pieces.push_back(piece);
    next = later;
  }
  return pieces;
}

// What markscan then markcut give for the source, in the order markcut
// cuts them, with the offsets of markscan's list.
std::vector<CarvedPiece> ScanThenCut(const std::vector<std::uint8_t>& source) {
  FakeHostFiles host;
  host.files["test.db"].bytes = source;
  InOutRes scanIo;
  EXPECT_FALSE(RunScan(host, scanIo).Failed());
  InOutRes cutIo;
  EXPECT_FALSE(RunCut(host, cutIo, TimeOfDay{}).Failed());
  std::vector<CarvedPiece> pieces;
  // A drawn name already in use shows as a second CreateNew of it.
  std::set<std::string> created;
  for (const std::string& call : host.calls) {
    if (!call.starts_with("CreateNew ")) continue;
    const std::string name = call.substr(10);
    auto file = host.files.find(name);
    if (file == host.files.end() || !created.insert(name).second) continue;
    CarvedPiece piece;
    piece.bytes = file->second.bytes;
    pieces.push_back(piece);
  }
  return pieces;
}

struct SourceCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> signatures;
};

std::vector<std::uint8_t> MakeSource(const SourceCase& source, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes = Filler(source.size, seed);
  for (std::size_t at : source.signatures) Plant(bytes, at);
  return bytes;
}

const std::vector<SourceCase>& SourceCases() {
  const std::size_t block = SourceReader::kBlockSize;
  static const std::vector<SourceCase> cases = {
      {"none", 5000, {}},
      {"one at offset 0", 5000, {0}},
      {"one within 1024 of the end", 5000, {4000}},
      {"last piece exactly 1024", 5000, {100, 5000 - 1024}},
      {"closer than 1024", 9000, {10, 500, 1033, 2057, 2058 + 1023, 4000}},
      {"exactly 1024 apart", 9000, {0, 1024, 2048, 3072}},
      {"back to back", 9000, {1000, 1004, 1008, 3000, 3004}},
      {"across the first block edge",
       3 * block,
       {block - 3, block - 2000, block - 1, block + 5, 2 * block - 2}},
      {"each edge offset",
       3 * block,
       {block - 4, block + 2000, 2 * block - 3, 2 * block + 3000, 3 * block - 4}},
      {"at the last possible offset", 2 * block, {10, 2 * block - 4}},
      {"many small", 200 * 1024, {}},
  };
  return cases;
}

TEST(CardPieces, AreThoseOfMarkscanThenMarkcutAndOfTheModel) {
  std::uint32_t seed = 1;
  for (SourceCase source : SourceCases()) {
    if (source.signatures.empty() && source.size == 200 * 1024) {
      for (std::size_t at = 7; at + 4 < source.size; at += 700 + at % 900) {
        source.signatures.push_back(at);
      }
    }
    SCOPED_TRACE(source.name);
    const std::vector<std::uint8_t> bytes = MakeSource(source, ++seed);
    const std::vector<CarvedPiece> model = ModelPieces(bytes);

    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    const CardOutcome carved = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    EXPECT_EQ(carved.pieces, model);

    const std::vector<CarvedPiece> cut = ScanThenCut(bytes);
    ASSERT_EQ(cut.size(), carved.pieces.size());
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].bytes, carved.pieces[i].bytes);
  }
}

TEST(CardPieces, RandomSourcesAgreeWithMarkscanThenMarkcut) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = 1 + random() % (3 * SourceReader::kBlockSize);
    std::vector<std::uint8_t> bytes = Filler(size, random());
    const int signatures = static_cast<int>(random() % 40);
    for (int n = 0; n < signatures && size >= 4; ++n) {
      std::size_t at = random() % (size - 3);
      // Near a block edge half the time.
      if (n % 2 == 0) {
        const std::size_t edge = (random() % 3 + 1) * SourceReader::kBlockSize;
        at = std::min(size - 4, edge > 8 ? edge - 4 + random() % 8 : at);
      }
      Plant(bytes, at);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    FakeHostFiles host;
    host.files["card.img"].bytes = bytes;
    host.readPattern = {SourceReader::kBlockSize, 4097, 1, SourceReader::kBlockSize / 2};
    const CardOutcome carved = CarveInDouble(host, "card.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    EXPECT_EQ(carved.pieces, ModelPieces(bytes));
    const std::vector<CarvedPiece> cut = ScanThenCut(bytes);
    ASSERT_EQ(cut.size(), carved.pieces.size());
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].bytes, carved.pieces[i].bytes);
  }
}

// Sources of gigabytes, held as zeros around a few stored KiB: the offsets
// above 2^31 and 2^32 that markscan's list cannot hold.
TEST(CardPieces, OffsetsPast2GiBAnd4GiBAreTrue) {
  struct LargeCase {
    const char* name;
    std::uint64_t base;
  };
  for (const LargeCase& large : {LargeCase{"across 2^31", (std::uint64_t{1} << 31) - 6000},
                                 LargeCase{"across 2^32", (std::uint64_t{1} << 32) - 6000},
                                 LargeCase{"above 2^32", (std::uint64_t{5} << 32) + 17}}) {
    SCOPED_TRACE(large.name);
    std::vector<std::uint8_t> stored = Filler(20000, 7);
    // One signature straddles the power of two itself.
    for (std::size_t at : {100, 5998, 6000 - 2, 8000, 8500, 12000, 19000}) Plant(stored, at);
    FakeHostFiles host;
    FakeHostFiles::File& source = host.files["disk.img"];
    source.zeroPrefix = large.base;
    source.bytes = stored;
    source.zeroSuffix = 3000;
    const std::uint64_t size = source.Size();
    const CardOutcome carved = CarveInDouble(host, "disk.img", "out");
    ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
    std::vector<std::uint8_t> withSuffix = stored;
    EXPECT_EQ(carved.pieces, ModelPieces(withSuffix, large.base, size));
    // Read once: no more than the source and one block.
    EXPECT_LE(host.bytesRead, size + SourceReader::kBlockSize);
  }
}

TEST(CardPieces, EveryPieceNameIsInItsFolderOfAtMost500) {
  std::vector<std::uint8_t> bytes = Filler(1100 * 1024 + 10, 3);
  for (std::size_t at = 0; at + 1024 <= bytes.size(); at += 1024) Plant(bytes, at);
  FakeHostFiles host;
  host.files["card.img"].bytes = bytes;
  const CardOutcome carved = CarveInDouble(host, "card.img", "out", NoDigests());
  ASSERT_EQ(carved.status, card_status::kDone) << carved.errors;
  ASSERT_EQ(carved.pieces.size(), 1100u);
  for (std::size_t i = 0; i < carved.pieces.size(); ++i) {
    const std::string folder = i < 500 ? "0001/" : i < 1000 ? "0002/" : "0003/";
    EXPECT_TRUE(carved.pieces[i].name.starts_with(folder)) << carved.pieces[i].name;
  }
  EXPECT_EQ(carved.pieces, ModelPieces(bytes));
  EXPECT_FALSE(host.files.contains("out/piece-in-progress.part"));
}

}  // namespace
