/*
 * Checks how a source file becomes one readable image, from the naming rules up to a complete
 * carving run. The name tests and the segment walk call their functions directly, while the later
 * tests go through OpenMediaSource, which picks a split, EWF or raw reading and answers with a
 * media object or a failure that names the file at fault. Nearly everything runs on a
 * FakeHostFiles double, whose handle count, read tallies and injected errors show what the code
 * did to the host. The caller opens the first file and keeps that handle, so it must outlive the
 * media object and is closed separately. The last tests put SourceReader on top of a raw source
 * and compare reading ahead with reading in turn.
 */
#include "host/media_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "card/source_reader.h"
#include "host/ewf_media_source.h"
#include "host/ewf_segments.h"
#include "host/raw_media_source.h"
#include "host/split_media_source.h"
#include "host/split_part_names.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

// Indexes count from the first part, not from the number in its name: index 8 after "card.001" is
// "card.009", but index 1 after "card.000" is "card.001". The suffix keeps its width, so a series
// ends when the width is used up. Two letters give 26 * 26 = 676 names, so index 675 is "zz" and
// 676 has none; with three letters, 27 = 1 * 26 + 1 gives "abb".
TEST(SplitPartNames, NamesThePartsAsSplitDoes) {
  struct Case {
    std::string first;
    std::uint64_t index;
    std::optional<std::string> part;
  };
  const Case cases[] = {
      {"card.001", 1, "card.002"},     {"card.001", 8, "card.009"},
      {"card.001", 9, "card.010"},     {"card.001", 998, "card.999"},
      {"card.001", 999, std::nullopt}, {"card.000", 1, "card.001"},
      {"card.00", 100, std::nullopt},  {"card.00", 42, "card.42"},
      {"d/x.aa", 1, "d/x.ab"},         {"d/x.aa", 26, "d/x.ba"},
      {"d/x.aa", 675, "d/x.zz"},       {"d/x.aa", 676, std::nullopt},
      {"x.tar.aaa", 27, "x.tar.abb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " part " + std::to_string(c.index));
    const std::optional<SplitPartNames> names = SplitPartNames::Of(c.first);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Part(c.index), c.part);
    EXPECT_EQ(names->Part(0), c.first);
    // IndexOf must undo Part, which can only be asked where the series has a name at that index.
    if (c.part) {
      EXPECT_EQ(names->IndexOf(*c.part), c.index);
    }
  }
}

// The refused names each break one condition: a number or letters past the start, a suffix of a
// single character, mixed case, a letter after the digits, no suffix at all, or a dot that belongs
// to the folder and not to the file name.
TEST(SplitPartNames, OnlyAFirstPartStartsASplitImage) {
  for (const char* name : {"card.002", "card.E01", "card.img", "card.ab", "card.0", "card.a",
                           "card.Aa", "card", "parts.001/card", "card.0001x"}) {
    EXPECT_FALSE(SplitPartNames::Of(name)) << name;
  }
  // Even with a valid first part, names outside its series have no index: "card.000" comes before
  // the start, "card.0002" is one digit too wide, "card.aab" counts in letters, and "other.002"
  // has another stem.
  const std::optional<SplitPartNames> names = SplitPartNames::Of("card.001");
  ASSERT_TRUE(names);
  EXPECT_FALSE(names->IndexOf("card.000"));
  EXPECT_FALSE(names->IndexOf("card.0002"));
  EXPECT_FALSE(names->IndexOf("card.aab"));
  EXPECT_FALSE(names->IndexOf("other.002"));
}

// Digits run from 01 to 99, then letters take over at AA, and after ZZ the leading letter itself
// moves on, so "EZZ" is followed by "FAA". The case of the suffix is kept, and "ZZZ" ends the
// series because no letter follows Z.
TEST(EwfSegments, NextSegmentNameFollowsEwfNaming) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"card.E01", "card.E02"}, {"card.E09", "card.E10"}, {"card.E99", "card.EAA"},
      {"card.EAZ", "card.EBA"}, {"card.EZZ", "card.FAA"}, {"a/c.e01", "a/c.e02"},
      {"c.s99", "c.saa"},       {"c.ZZZ", std::nullopt},  {"card", std::nullopt},
  };
  for (const auto& [segment, next] : cases) EXPECT_EQ(NextEwfSegmentName(segment), next) << segment;
}

// A segment as EWF writers make it: the file header of segment 2, a
// "header" section of 100 bytes, a "table" section listing 7 chunks, and
// the closing section, each header with its Adler-32.
class EwfSegment {
 public:
  // The sections follow each other without gaps: the file header takes bytes 0 to 12, the "header"
  // section starts at 13, the table at 113 and the closing section at 213. With its 76-byte header
  // the segment is 289 bytes long.
  static constexpr std::size_t kHeaderAt = 13;
  static constexpr std::size_t kTableAt = kHeaderAt + 100;
  static constexpr std::size_t kCloseAt = kTableAt + 76 + 24;

  // Lays down the signature and file header, then the three sections, each pointing at the next.
  // The closing section points at itself, which is how the end of the chain is marked.
  explicit EwfSegment(const char* close = "done") {
    bytes.assign(kCloseAt + 76, 0);
    std::copy(kEwfSignature.begin(), kEwfSignature.end(), bytes.begin());
    bytes[8] = 1;
    // The low byte of the segment number, which the walk must report as 2.
    bytes[9] = 2;
    Section(kHeaderAt, "header", kTableAt, 100);
    Section(kTableAt, "table", kCloseAt, 100);
    // The chunk count is the first field after the table's 76-byte section header, so it lies
    // outside the bytes that Seal covers and needs no new checksum.
    bytes[kTableAt + 76] = 7;
    Section(kCloseAt, close, kCloseAt, 0);
  }

  // Writes a section header over whatever stands at `at`: the type in bytes 0 to 15, the next
  // offset in 16 to 23, the size in 24 to 31. The type field is cleared first so that a shorter
  // name leaves no letters of an older one. Bytes 32 to 71 stay as they were, and sealing comes
  // last because the checksum covers all the fields before it.
  void Section(std::size_t at, const char* type, std::uint64_t next, std::uint64_t size) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 16, 0);
    std::copy(type, type + std::strlen(type), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    Put(at + 16, next, 8);
    Put(at + 24, size, 8);
    Seal(at);
  }

  // Writes the header's checksum anew, as a writer that means it would.
  void Seal(std::size_t at) {
    // Adler-32 over the 72 bytes before the checksum field: `low` is one plus the sum of the
    // bytes, `high` the sum of all the values `low` takes, both modulo 65521. For 72 zero bytes
    // `low` stays 1 and `high` reaches 72, giving 0x00480001.
    std::uint32_t low = 1;
    std::uint32_t high = 0;
    for (std::size_t i = at; i < at + 72; ++i) {
      low = (low + bytes[i]) % 65521;
      high = (high + low) % 65521;
    }
    Put(at + 72, high << 16 | low, 4);
  }

  // Stores the value little-endian whatever the host's byte order: a next offset of 113 becomes
  // 0x71 followed by seven zero bytes.
  void Put(std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  // Open to the test cases, which damage single bytes or change the length without going through
  // Section.
  std::vector<std::uint8_t> bytes;
};

TEST(EwfSegments, TheSectionChainIsWalkedFromTheFirstHeaderToTheEnd) {
  using Segment = EwfSegment;
  struct Case {
    const char* what;
    std::function<void(Segment&)> change;
    EwfSegmentEnd end;
    // Compared only when the expected end is kDamaged; in the other rows the zero is a filler.
    std::uint64_t damagedAt;
  };
  // Rows that flip a byte leave the old checksum, so the checksum alone gives them away. Rows
  // marked as sealed carry a matching one, and the walk has to refuse them for their content. The
  // offset past the end is 2^64 - 9: adding a 76-byte header to it would wrap round to 67, so a
  // bounds check that adds first would take it for an offset inside the file.
  const Case cases[] = {
      {"whole", [](Segment&) {}, EwfSegmentEnd::kDone, 0},
      {"closed by next", [](Segment& s) { s = Segment("next"); }, EwfSegmentEnd::kNext, 0},
      {"a type's byte", [](Segment& s) { s.bytes[Segment::kHeaderAt] ^= 1; },
       EwfSegmentEnd::kDamaged, Segment::kHeaderAt},
      {"a next offset's byte", [](Segment& s) { s.bytes[Segment::kTableAt + 17] ^= 1; },
       EwfSegmentEnd::kDamaged, Segment::kTableAt},
      {"a checksum's byte", [](Segment& s) { s.bytes[Segment::kCloseAt + 75] ^= 1; },
       EwfSegmentEnd::kDamaged, Segment::kCloseAt},
      {"an unknown type, sealed",
       [](Segment& s) { s.Section(Segment::kHeaderAt, "headex", Segment::kTableAt, 100); },
       EwfSegmentEnd::kDamaged, Segment::kHeaderAt},
      {"a type with bytes after its name, sealed",
       [](Segment& s) {
         // Byte 10 lies in the zero padding behind the six letters of "header", so the name still
         // reads the same up to its first zero.
         s.bytes[Segment::kHeaderAt + 10] = 'x';
         s.Seal(Segment::kHeaderAt);
       },
       EwfSegmentEnd::kDamaged, Segment::kHeaderAt},
      {"a next offset back to itself, sealed",
       [](Segment& s) { s.Section(Segment::kTableAt, "table", Segment::kTableAt, 100); },
       EwfSegmentEnd::kDamaged, Segment::kTableAt},
      {"a next offset backward, sealed",
       [](Segment& s) { s.Section(Segment::kTableAt, "table", Segment::kHeaderAt, 100); },
       EwfSegmentEnd::kDamaged, Segment::kTableAt},
      {"a closing section pointing on, sealed",
       [](Segment& s) { s.Section(Segment::kCloseAt, "done", Segment::kCloseAt + 76, 0); },
       EwfSegmentEnd::kDamaged, Segment::kCloseAt},
      {"a next offset past the end, sealed",
       [](Segment& s) { s.Section(Segment::kTableAt, "table", ~std::uint64_t{0} - 8, 100); },
       EwfSegmentEnd::kCutShort, 0},
      {"the signature", [](Segment& s) { s.bytes[1] = 'W'; }, EwfSegmentEnd::kDamaged, 0},
      {"cut in the table", [](Segment& s) { s.bytes.resize(Segment::kTableAt + 40); },
       EwfSegmentEnd::kCutShort, 0},
      // A segment cut short, with a closing section made up after the cut.
      {"cut, with a closing section after the cut",
       [](Segment& s) {
         // The first resize drops everything from byte 153 on, the second adds 76 zero bytes for a
         // closing section that is valid in itself. The table's header spans bytes 113 to 188, so
         // its last 36 bytes, checksum included, now come from the made-up section. The damage is
         // therefore reported at the table, before the false end is reached.
         s.bytes.resize(Segment::kTableAt + 40);
         s.bytes.resize(Segment::kTableAt + 40 + 76);
         s.Section(Segment::kTableAt + 40, "done", Segment::kTableAt + 40, 0);
       },
       EwfSegmentEnd::kDamaged, Segment::kTableAt},
      {"no section", [](Segment& s) { s.bytes.resize(13); }, EwfSegmentEnd::kCutShort, 0},
  };
  for (const Case& c : cases) {
    // A new host and segment for each row, so that no change carries over to the next.
    FakeHostFiles host;
    Segment segment;
    c.change(segment);
    host.files["card.E02"].bytes = segment.bytes;
    const EwfSegmentWalk walk = WalkEwfSegment(host, "card.E02");
    EXPECT_EQ(walk.end, c.end) << c.what;
    if (c.end == EwfSegmentEnd::kDamaged) {
      EXPECT_EQ(walk.damagedAt, c.damagedAt) << c.what;
    }
    // The number and the chunk count are checked only on a chain walked to a "done" section.
    if (c.end == EwfSegmentEnd::kDone) {
      EXPECT_EQ(walk.number, 2u) << c.what;
      EXPECT_EQ(walk.chunks, 7u) << c.what;
    }
    EXPECT_EQ(host.OpenHandles(), 0) << c.what;
  }
  // A file that cannot be opened counts as cut short, not as damaged: there is no offset to blame.
  FakeHostFiles host;
  EXPECT_EQ(WalkEwfSegment(host, "missing.E01").end, EwfSegmentEnd::kCutShort);
}

// Three parts of unequal sizes in a folder, and the whole they make.
class SplitSource : public ::testing::Test {
 protected:
  // The parts hold 1000, 2000 and 1234 bytes, so the edges lie at offsets 1000 and 3000 of a whole
  // of 4234. One test calls this again to restore parts it has changed.
  void SetUp() override {
    host_.directories = {"cards"};
    whole_ = Filler(3 * 1000 + 1234, 3);
    Put("cards/card.001", 0, 1000);
    Put("cards/card.002", 1000, 2000);
    Put("cards/card.003", 3000, whole_.size() - 3000);
  }

  void Put(const std::string& name, std::size_t from, std::size_t length) {
    host_.files[name].bytes.assign(whole_.begin() + static_cast<std::ptrdiff_t>(from),
                                   whole_.begin() + static_cast<std::ptrdiff_t>(from + length));
  }

  // Opens the first part as a caller would and passes its handle on, with `false` for a source
  // that is not a block device. The handle stays in `first_` and remains the fixture's. If the
  // first part itself cannot be opened, the result is null and `failure` is left untouched.
  std::unique_ptr<MediaSource> Open(const std::string& name,
                                    std::optional<MediaOpenFailure>* failure) {
    if (host_.OpenForReading(name.c_str(), &first_) != io_code::kOk) return nullptr;
    FileSize size;
    host_.QuerySize(first_, &size);
    return OpenMediaSource(host_, name, first_, size, false, failure);
  }

  FakeHostFiles host_;
  std::vector<std::uint8_t> whole_;
  FileHandle first_ = kNoFile;
};

TEST_F(SplitSource, ReadsThePartsAsOneImageAcrossTheirEdges) {
  std::optional<MediaOpenFailure> failure;
  std::unique_ptr<MediaSource> media = Open("cards/card.001", &failure);
  ASSERT_TRUE(media);
  EXPECT_FALSE(failure);
  EXPECT_EQ(media->Size().bytes, whole_.size());
  EXPECT_EQ(media->Description().format, "split");
  EXPECT_EQ(media->Description().parts,
            (std::vector<std::string>{"cards/card.001", "cards/card.002", "cards/card.003"}));
  // The sizes cover reads well inside a part, just short of the first part's 1000 bytes, exactly
  // that long, across an edge, and longer than the whole image.
  for (std::size_t step : {1u, 7u, 999u, 1000u, 2500u, 100000u}) {
    SCOPED_TRACE("reads of " + std::to_string(step));
    std::vector<std::uint8_t> read;
    std::vector<std::uint8_t> buffer(step);
    for (std::uint64_t at = 0;;) {
      std::size_t delivered = 0;
      ASSERT_EQ(media->Read(at, buffer, &delivered), io_code::kOk);
      // A successful read of zero bytes is the end of the image. Shorter reads are allowed, so the
      // offset moves by what was delivered and not by the buffer's size.
      if (delivered == 0) break;
      read.insert(read.end(), buffer.begin(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(delivered));
      at += delivered;
    }
    EXPECT_EQ(read, whole_);
  }
  // Back and forth, as a narrowed read goes.
  std::vector<std::uint8_t> buffer(10);
  std::size_t delivered = 0;
  // Bytes 2995 to 3004 cross the edge between the second and third parts; the next read goes back
  // to 995 to 1004, across the first edge.
  ASSERT_EQ(media->Read(2995, buffer, &delivered), io_code::kOk);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), whole_.begin() + 2995));
  ASSERT_EQ(media->Read(995, buffer, &delivered), io_code::kOk);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), whole_.begin() + 995));
  media.reset();
  // The media object closes the parts it opened itself; the one handle left is `first_`, which it
  // was only lent.
  EXPECT_EQ(host_.OpenHandles(), 1);
}

// Of many parts, only the first and the few last read stay open, however
// the reads go; each read gives the whole's bytes.
TEST(SplitSourceOfManyParts, HoldsFewPartsOpenInAnyOrderOfReads) {
  FakeHostFiles host;
  constexpr std::size_t kParts = 40;
  constexpr std::size_t kPartBytes = 100;
  const std::vector<std::uint8_t> whole = Filler(kParts * kPartBytes, 9);
  for (std::size_t part = 0; part < kParts; ++part) {
    // Parts 0 to 8 get two zeros and the others one, which gives "card.001" to "card.040", all
    // with three digits.
    const std::string name =
        "card." + std::string(part < 9 ? "00" : "0") + std::to_string(part + 1);
    host.files[name].bytes.assign(
        whole.begin() + static_cast<std::ptrdiff_t>(part * kPartBytes),
        whole.begin() + static_cast<std::ptrdiff_t>((part + 1) * kPartBytes));
  }
  FileHandle first = kNoFile;
  ASSERT_EQ(host.OpenForReading("card.001", &first), io_code::kOk);
  std::optional<MediaOpenFailure> failure;
  std::unique_ptr<MediaSource> media =
      OpenMediaSource(host, "card.001", first, FileSize{true, kPartBytes}, false, &failure);
  ASSERT_TRUE(media);
  ASSERT_EQ(media->Size().bytes, whole.size());
  // Opening has to measure all 40 parts to know the total size, yet none but the caller's handle
  // may remain open afterwards.
  EXPECT_EQ(host.OpenHandles(), 1);
  // The fixed seed makes a failing order of reads repeatable.
  std::mt19937 random(5);
  std::uniform_int_distribution<std::uint64_t> offset(0, whole.size() - 1);
  std::uniform_int_distribution<std::size_t> length(1, 3 * kPartBytes);
  for (int read = 0; read < 2000; ++read) {
    // The first hundred reads walk forward in steps of 37, from 0 to 3663, and so return to the
    // same parts many times; the rest jump about. At up to 300 bytes a read can touch four parts,
    // such as 50 to 349.
    const std::uint64_t at = read < 100 ? read * 37 % whole.size() : offset(random);
    std::vector<std::uint8_t> buffer(length(random));
    std::size_t delivered = 0;
    ASSERT_EQ(media->Read(at, buffer, &delivered), io_code::kOk);
    // A read is filled completely across the edges and falls short only at the end of the image.
    ASSERT_EQ(delivered, std::min<std::uint64_t>(buffer.size(), whole.size() - at));
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(delivered),
                           whole.begin() + static_cast<std::ptrdiff_t>(at)));
    // The one on top of kOpenParts is the caller's handle on the first part.
    ASSERT_LE(host.OpenHandles(), static_cast<int>(1 + SplitMediaSource::kOpenParts));
  }
  media.reset();
  EXPECT_EQ(host.OpenHandles(), 1);
}

// A part opened again for a later read must be the part that was measured:
// one that has changed size, or gone, fails the read instead of shifting
// every later offset.
TEST_F(SplitSource, APartChangedSinceTheImageWasOpenedFailsTheRead) {
  const struct {
    const char* what;
    std::function<void(FakeHostFiles&)> change;
    IoCode code;
  } cases[] = {
      {"grown", [](FakeHostFiles& host) { host.files["cards/card.002"].bytes.push_back(0); },
       io_code::kGeneralFailure},
      {"shrunk", [](FakeHostFiles& host) { host.files["cards/card.002"].bytes.pop_back(); },
       io_code::kGeneralFailure},
      {"gone", [](FakeHostFiles& host) { host.files.erase("cards/card.002"); },
       io_code::kFileNotFound},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Puts back the part that the previous case changed or erased.
    SetUp();
    std::optional<MediaOpenFailure> failure;
    std::unique_ptr<MediaSource> media = Open("cards/card.001", &failure);
    ASSERT_TRUE(media);
    // The change comes after the image was opened and measured, so only the later opening of the
    // part can notice it.
    test.change(host_);
    std::vector<std::uint8_t> buffer(100);
    std::size_t delivered = 0;
    // Offset 1000 is the first byte of the second part, so there is nothing to deliver before the
    // failure and the error itself is returned.
    EXPECT_EQ(media->Read(1000, buffer, &delivered), test.code);
    EXPECT_EQ(delivered, 0u);
    // The bytes before it still read.
    ASSERT_EQ(media->Read(950, buffer, &delivered), io_code::kOk);
    // From 950 the first part still has 50 bytes. They are delivered as a success, and the failing
    // part would show its error only to a read that starts in it.
    EXPECT_EQ(delivered, 50u);
    media.reset();
    // The next case opens the first part anew and overwrites `first_`, so this handle would be
    // lost if it were not closed here.
    host_.Close(first_);
  }
}

TEST_F(SplitSource, AnUnreadableStretchOfAPartEndsTheReadBeforeIt) {
  // Bytes 500 to 599 of the second part are 1500 to 1599 of the image, since the first part holds
  // 1000.
  host_.files["cards/card.002"].unreadable = {{500, 600}};
  std::optional<MediaOpenFailure> failure;
  std::unique_ptr<MediaSource> media = Open("cards/card.001", &failure);
  ASSERT_TRUE(media);
  std::vector<std::uint8_t> buffer(4096);
  std::size_t delivered = 0;
  ASSERT_EQ(media->Read(0, buffer, &delivered), io_code::kOk);
  // The read stops at the last good byte and reports success; only the read starting at 1500 gets
  // the error.
  EXPECT_EQ(delivered, 1500u);
  EXPECT_EQ(media->Read(1500, buffer, &delivered), io_code::kGeneralFailure);
  EXPECT_EQ(delivered, 0u);
  // One bad stretch does not spoil the rest of its part: from 1600 the remaining 2634 bytes come
  // in one read, through the second part's tail and the whole third part.
  ASSERT_EQ(media->Read(1600, buffer, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, whole_.size() - 1600);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(delivered),
                         whole_.begin() + 1600));
}

TEST_F(SplitSource, APartMissingFromTheMiddleIsNamed) {
  // The third part is still there, which is what tells a gap from the end of the series.
  host_.files.erase("cards/card.002");
  std::optional<MediaOpenFailure> failure;
  EXPECT_FALSE(Open("cards/card.001", &failure));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->action,
            "'cards/card.002', a part of the split image 'cards/card.001', is missing");
  EXPECT_EQ(failure->code, io_code::kFileNotFound);
}

TEST_F(SplitSource, APartThatCannotBeOpenedIsNamed) {
  host_.FailCall(FakeHostFiles::Op::OpenForReading, 1, io_code::kAccessDenied, "cards/card.003");
  std::optional<MediaOpenFailure> failure;
  EXPECT_FALSE(Open("cards/card.001", &failure));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->action, "cannot open 'cards/card.003', a part of 'cards/card.001'");
  EXPECT_EQ(failure->code, io_code::kAccessDenied);
  // The refusal also gives back any part opened on the way; just the fixture's own handle is left.
  EXPECT_EQ(host_.OpenHandles(), 1);
}

// With no later part in the folder nothing points to a split image, so the file is taken as a raw
// source of its own 1000 bytes, with an empty format and no failure.
TEST_F(SplitSource, AFirstPartAloneIsAnImageOfItsOwn) {
  host_.files.erase("cards/card.002");
  host_.files.erase("cards/card.003");
  std::optional<MediaOpenFailure> failure;
  std::unique_ptr<MediaSource> media = Open("cards/card.001", &failure);
  ASSERT_TRUE(media);
  EXPECT_FALSE(failure);
  EXPECT_EQ(media->Description().format, "");
  EXPECT_EQ(media->Size().bytes, 1000u);
}

// The kind is told by the first bytes, whatever the name; a device and a
// pipe are read as they are.
TEST(MediaSourceKind, AnEwfImageIsToldByItsSignatureAlone) {
  FakeHostFiles host;
  // Nothing but the signature followed by zeros: enough to be recognised, though not a readable
  // image.
  std::vector<std::uint8_t> ewf(kEwfSignature.begin(), kEwfSignature.end());
  ewf.resize(4096, 0);
  host.files["evidence.img"].bytes = ewf;
  host.files["raw.E01"].bytes = Filler(4096, 1);
  host.files["pipe"].bytes = ewf;
  // A pipe starts with the same signature, but its size is unknown, and that alone keeps it from
  // being tried as EWF.
  host.files["pipe"].sizeKnown = false;
  host.files["device"].bytes = ewf;
  struct Case {
    const char* name;
    bool blockDevice;
    bool readAsEwf;
  };
  for (const Case& c : {Case{"evidence.img", false, true}, Case{"raw.E01", false, false},
                        Case{"pipe", false, false}, Case{"device", true, false}}) {
    SCOPED_TRACE(c.name);
    FileHandle file = kNoFile;
    ASSERT_EQ(host.OpenForReading(c.name, &file), io_code::kOk);
    FileSize size;
    ASSERT_EQ(host.QuerySize(file, &size), io_code::kOk);
    std::optional<MediaOpenFailure> failure;
    std::unique_ptr<MediaSource> media =
        OpenMediaSource(host, c.name, file, size, c.blockDevice, &failure);
    if (c.readAsEwf) {
      // No EWF image can be read off the double: libewf opens the real
      // files. What matters is that it was taken for one.
      ASSERT_TRUE(failure);
      EXPECT_NE(failure->action.find("EWF image"), std::string::npos) << failure->action;
      continue;
    }
    ASSERT_TRUE(media);
    EXPECT_EQ(media->Description().format, "");
    // The look at the first bytes leaves the source where it was.
    std::vector<std::uint8_t> head(8);
    std::size_t delivered = 0;
    ASSERT_EQ(media->Read(0, head, &delivered), io_code::kOk);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), host.files[c.name].bytes.begin()));
    host.Close(file);
  }
}

// A source that the host calls a block device (a disk, a partition, a
// Windows volume) is read raw by markcard, as the device it is: neither a
// name of a split image's first part, with the next part beside it, nor
// an EWF segment's first bytes make it an image of another kind.
TEST(MediaSourceKind, ABlockDeviceIsReadRawWhateverItsNameOrFirstBytes) {
  // Makes 12000 bytes with a signature planted at 300, 1800 and so on up to 10800, eight in all,
  // the last with more than 1100 bytes behind it.
  const auto pieces = [](std::uint32_t seed) {
    std::vector<std::uint8_t> bytes = Filler(8 * 1500, seed);
    for (std::size_t at = 300; at + 1100 < bytes.size(); at += 1500) Plant(bytes, at);
    return bytes;
  };
  std::vector<std::uint8_t> ewfHead = pieces(1);
  // The EWF signature replaces only the first bytes and stays clear of the signature planted at
  // 300, so the carving still has the same places to find.
  std::copy(kEwfSignature.begin(), kEwfSignature.end(), ewfHead.begin());
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"card.001", pieces(2)}, {"card.E01", ewfHead}, {"card.aa", ewfHead}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFiles host;
    host.files[c.name].bytes = c.bytes;
    host.files[c.name].device = DeviceIdentity{true, 0x800, 0x800};
    // The parts that a split image of that name would go on with.
    for (const char* next : {"card.002", "card.E02", "card.ab"}) host.files[next].bytes = pieces(3);
    const CardOutcome outcome = CarveInDouble(host, c.name, "out");
    EXPECT_EQ(outcome.status, card_status::kDone) << outcome.errors;
    EXPECT_EQ(outcome.pieces, ModelPieces(c.bytes));
    // Besides the source only files under "out/" may have been read. A single byte taken from a
    // neighbouring part would show up here.
    for (const auto& [name, bytes] : host.bytesReadFrom) {
      EXPECT_TRUE(name == c.name || name.starts_with("out/")) << name << " was read";
    }
    const std::string report = host.Text("out/report.xml");
    // This has to hold for the comparison of find and rfind below to mean anything: without any
    // such element both would give npos and agree.
    EXPECT_NE(report.find(std::string("<image_filename>") + c.name + "</image_filename>"),
              std::string::npos);
    // The source alone, and no image format.
    EXPECT_EQ(report.find("<image_filename>"), report.rfind("<image_filename>"));
    EXPECT_EQ(report.find("split"), std::string::npos);
    EXPECT_EQ(report.find("ewf"), std::string::npos);
  }
}

// The source read ahead on its own thread gives the very blocks, windows
// and unreadable ranges of the source read in the run's own thread, with
// each unit that fails tried once, reads cut short at random included.
TEST(SourceReaderAhead, GivesWhatReadingInTurnGives) {
  // The odd 12345 bytes make the sixth and last block a partial one.
  const std::uint64_t size = 5 * SourceReader::kBlockSize + 12345;
  for (const std::vector<std::size_t>& pattern :
       {std::vector<std::size_t>{}, std::vector<std::size_t>{4096, 1, 700001, 99999}}) {
    SCOPED_TRACE(pattern.empty() ? "whole reads" : "reads cut short");
    std::vector<std::vector<std::uint8_t>> windows[2];
    std::vector<std::uint64_t> offsets[2];
    std::vector<UnreadableRange> unreadable[2];
    int failedReads[2] = {};
    // Index 0 holds the results of reading in turn and index 1 those of reading ahead; each pass
    // gets its own host, so the read counts do not mix.
    for (int ahead = 0; ahead < 2; ++ahead) {
      FakeHostFiles host;
      host.files["card"].bytes = Filler(static_cast<std::size_t>(size), 9);
      // The three ranges lie inside the first block, across the edge between the first two, and at
      // the very end of the source.
      host.files["card"].unreadable = {
          {100, 5000},
          {SourceReader::kBlockSize - 10, SourceReader::kBlockSize + 8000},
          {size - 300, size}};
      host.readPattern = pattern;
      FileHandle file = kNoFile;
      ASSERT_EQ(host.OpenForReading("card", &file), io_code::kOk);
      RawMediaSource media(host, file, FileSize{true, size});
      SourceReader reader(media, ahead == 1);
      while (reader.Next()) {
        // The bytes are copied because the comparison comes after the reader of this pass is gone.
        windows[ahead].emplace_back(reader.Window().begin(), reader.Window().end());
        offsets[ahead].push_back(reader.WindowOffset());
        // Held as the run holds them, up to the most it may.
        if (reader.Held() >= SourceReader::kMostHeld - 1) reader.ReleaseOldest();
      }
      // Unreadable ranges are recorded and passed over, not treated as a failure of the run, so
      // the reader still gets to the full size although the last 300 bytes cannot be read.
      EXPECT_EQ(reader.Failure(), io_code::kOk);
      EXPECT_EQ(reader.BlockEnd(), size);
      unreadable[ahead] = reader.Unreadable();
      failedReads[ahead] = host.unreadableReads;
    }
    EXPECT_EQ(windows[1], windows[0]);
    EXPECT_EQ(offsets[1], offsets[0]);
    EXPECT_EQ(unreadable[1], unreadable[0]);
    EXPECT_EQ(failedReads[1], failedReads[0]);
    // Two empty lists would also be equal; this makes sure that the bad ranges were met.
    EXPECT_FALSE(unreadable[0].empty());
  }
}

// A reader stopped part way, with its thread waiting for room or in a
// read, ends without taking more blocks.
TEST(SourceReaderAhead, StopsPartWay) {
  FakeHostFiles host;
  const std::uint64_t size = 20 * SourceReader::kBlockSize;
  host.files["card"].zeroPrefix = size;
  FileHandle file = kNoFile;
  ASSERT_EQ(host.OpenForReading("card", &file), io_code::kOk);
  RawMediaSource media(host, file, FileSize{true, size});
  SourceReader reader(media, true);
  ASSERT_TRUE(reader.Next());
  reader.ReleaseOldest();
  // One block was given back and another taken, so the reading thread may have filled one buffer a
  // second time.
  ASSERT_TRUE(reader.Next());
  // Noted before the stop, because the refused Next must leave the position where it was.
  const std::uint64_t end = reader.BlockEnd();
  reader.StopReading();
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(reader.BlockEnd(), end);
  // Each buffer can be filled once, and the one released once more, hence the limit of one block
  // more than there are buffers, well before the end of the source if the buffers are few.
  EXPECT_LE(host.bytesRead, (SourceReader::kBuffers + 1) * SourceReader::kBlockSize);
}

}  // namespace
