// What markcard tells of a source that cannot be carved to its end, of a
// write that no free space would let through, and of names that hold
// control characters.
#include <gtest/gtest.h>

#include <string>

#include "card/card_run.h"
#include "common/card_failure.h"
#include "host/sha256.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

std::vector<std::uint8_t> SomePieces() {
  std::vector<std::uint8_t> bytes = Filler(20 * 1500, 3);
  for (std::size_t at = 300; at + 1100 < bytes.size(); at += 1500) Plant(bytes, at);
  return bytes;
}

struct Limit {
  const char* what;
  void (*arrange)(FakeHostFiles& host);
  const char* source;
  int status;
  const char* message;
};

TEST(CardSourceLimits, EachIsToldAndEndsTheRun) {
  for (const Limit& limit : {
           Limit{"an endless character device",
                 [](FakeHostFiles& host) {
                   host.files["zero"].sizeKnown = false;
                   host.files["zero"].characterDevice = true;
                 },
                 "zero", card_status::kFailed,
                 "markcard: 'zero' is a character device, which may never end (name a disk"},
           Limit{"a source that shrank",
                 [](FakeHostFiles& host) {
                   host.files["card.img"].bytes = SomePieces();
                   host.files["card.img"].reportedSize = 8 * 1024 * 1024;
                 },
                 "card.img", card_status::kFailed,
                 "markcard: 'card.img' ended after 30000 of its 8388608 bytes (it shrank"},
           Limit{"a full disk",
                 [](FakeHostFiles& host) {
                   host.files["card.img"].bytes = SomePieces();
                   host.diskSpace = 5000;
                 },
                 "card.img", card_status::kFailed,
                 "No space left on device (free some space, then go on with --resume)"},
           Limit{"a file at the largest size allowed",
                 [](FakeHostFiles& host) {
                   host.files["card.img"].bytes = SomePieces();
                   host.diskSpace = 5000;
                   host.shortWriteCause = ShortWriteCause::FileTooLarge;
                 },
                 "card.img", card_status::kFailed,
                 "File too large (the file system, or the limit on file sizes (ulimit -f), "
                 "takes no larger file; FAT32 holds no file of 4 GiB or more"},
           Limit{"a source name with terminal escapes",
                 [](FakeHostFiles& host) { host.directories.push_back("card\x1b]0;x\a\x9b.img"); },
                 "card\x1b]0;x\a\x9b.img", card_status::kFailed,
                 "markcard: 'card\\x1B]0;x\\x07\\x9B.img' is a folder"},
       }) {
    SCOPED_TRACE(limit.what);
    FakeHostFiles host;
    limit.arrange(host);
    CardOptions options;
    options.makeDigests = false;
    const CardOutcome outcome = CarveInDouble(host, limit.source, "out", options);
    EXPECT_EQ(outcome.status, limit.status);
    EXPECT_NE(outcome.errors.find(limit.message), std::string::npos) << outcome.errors;
    for (const char control : {'\x1b', '\a', '\x9b'}) {
      EXPECT_EQ(outcome.errors.find(control), std::string::npos) << outcome.errors;
    }
  }
}

// The report keeps a hostile source name as it is; the message that names
// it again on a resume shows its control characters as escapes.
TEST(CardSourceLimits, ANameFromTheReportIsShownEscaped) {
  FakeHostFiles host;
  const std::string hostile = "card\x1b[2J.img";
  host.files[hostile].bytes = SomePieces();
  // Of the same size, but not the same bytes where a run samples them.
  host.files["other.img"].bytes = SomePieces();
  host.files["other.img"].bytes[0] ^= 0xFF;
  ASSERT_EQ(CarveInDouble(host, hostile, "out").status, card_status::kDone);
  std::vector<std::uint8_t>& report = host.files["out/report.xml"].bytes;
  const std::string text(report.begin(), report.end());
  report.resize(text.rfind("</fileobject>\n") + 14);
  CardOptions options;
  options.resume = true;
  const CardOutcome outcome = CarveInDouble(host, "other.img", "out", options);
  EXPECT_EQ(outcome.status, card_status::kFailed);
  EXPECT_NE(outcome.errors.find(Sha256::Available()
                                    ? "the run in 'out', 'card\\x1B[2J.img': the same size, but"
                                    : "holds the run of another source, 'card\\x1B[2J.img'"),
            std::string::npos)
      << outcome.errors;
}

}  // namespace

namespace {

// Writes that reach the source beyond what the device numbers tell (a
// device stacked on it, a volume of the Windows drive being carved) are
// refused before DIR is made, and again once it is held, on a resume too.
TEST(CardSourceLimits, ADirWhoseWritesReachTheSourceIsRefused) {
  for (const char* reached : {".", "out"}) {
    // A resume holds DIR, which exists, and asks about it alone.
    for (bool resume : {false, std::string_view(reached) == "out"}) {
      SCOPED_TRACE(std::string(reached) + (resume ? ", resumed" : ""));
      FakeHostFiles host;
      host.files["\\\\.\\E:"].bytes = SomePieces();
      host.files["\\\\.\\E:"].device = DeviceIdentity{true, 0x800, 0x800};
      if (resume || std::string_view(reached) == "out") host.directories.push_back("out");
      if (resume) host.files["out/report.xml"].bytes = Bytes("x");
      host.writesReach.insert({reached, "\\\\.\\E:"});
      const auto filesBefore = host.files;
      CardOptions options;
      options.resume = resume;
      const CardOutcome outcome = CarveInDouble(host, "\\\\.\\E:", "out", options);
      EXPECT_EQ(outcome.status, card_status::kFailed);
      EXPECT_NE(outcome.errors.find("'out' lies on '\\\\.\\E:', the device being carved"),
                std::string::npos)
          << outcome.errors;
      EXPECT_EQ(host.files, filesBefore);
    }
  }
}

}  // namespace

namespace {

TEST(Quoted, ShowsControlCharactersAsEscapesAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* shown;
  };
  for (const Case& c : {
           Case{"card.img", "'card.img'"},
           Case{"caf\xc3\xa9 \xf0\x9f\x93\xb7", "'caf\xc3\xa9 \xf0\x9f\x93\xb7'"},
           Case{"\xc4\x80", "'\xc4\x80'"},  // a continuation byte of 80, in a letter
           Case{"C:\\photos\\out", "'C:\\photos\\out'"},
           Case{"a\x1b[2Jb", "'a\\x1B[2Jb'"},
           Case{"tab\tline\nbell\a\x7f", "'tab\\x09line\\x0Abell\\x07\\x7F'"},
           Case{"\xc2\x9b"
                "31m",
                "'\\xC2\\x9B31m'"},  // CSI as UTF-8
           Case{"\x9b"
                "31m",
                "'\\x9B31m'"},  // CSI as one byte
           Case{"\xff\xc3", "'\\xFF\\xC3'"},
       }) {
    EXPECT_EQ(Quoted(c.name), c.shown);
  }
}

}  // namespace
