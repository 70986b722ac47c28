#include "scan/scan_run.h"

#include <gtest/gtest.h>

#include "scan/scan_checks.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

using Op = FakeHostFiles::Op;

struct ScanResult {
  RunOutcome outcome;
  std::string list;
  bool listExists = false;
};

ScanResult Scan(FakeHostFiles& host) {
  InOutRes io;
  ScanResult result;
  result.outcome = RunScan(host, io);
  result.listExists = host.files.contains("out.txt");
  result.list = host.Text("out.txt");
  return result;
}

ScanResult Scan(const std::vector<std::uint8_t>& source, std::size_t readLimit = -1) {
  FakeHostFiles host;
  host.files["test.db"].bytes = source;
  host.readLimit = readLimit;
  return Scan(host);
}

TEST(ScanRun, SmallSources) {
  const struct {
    const char* what;
    std::string source;
    std::string list;
  } cases[] = {
      {"empty", "", "0\r\n"},
      {"three bytes", "\xff\xd8\xff", "3\r\n"},
      {"the signature alone", "\xff\xd8\xff\xe0", "0\r\n4\r\n"},
      {"signature and one byte", std::string("\xff\xd8\xff\xe0\0", 5), "0\r\n5\r\n"},
      {"back to back", "ab\xff\xd8\xff\xe0\xff\xd8\xff\xe0", "2\r\n6\r\n10\r\n"},
      {"near misses", "\xff\xd8\xff\xe1\xff\xd8\xff\xdb\xff\xd8\xfe\xe0", "12\r\n"},
  };
  for (const auto& c : cases) {
    ScanResult result = Scan(Bytes(c.source));
    EXPECT_FALSE(result.outcome.Failed()) << c.what;
    EXPECT_EQ(result.list, c.list) << c.what;
  }
}

// Signatures on and around every boundary the reads could draw, read in
// whole blocks and in pieces as small as a pipe may give.
TEST(ScanRun, FindsSignaturesAcrossEveryReadBoundary) {
  std::vector<std::uint8_t> source = Filler(3 * 131072 + 2048 + 7, 5);
  for (std::size_t boundary : {2048u, 4096u, 65536u, 131072u, 2u * 131072u, 3u * 131072u}) {
    for (std::size_t at = boundary - 7; at <= boundary + 1; at += 4) Plant(source, at);
  }
  Plant(source, 0);
  Plant(source, source.size() - 4);
  const std::string expected = ExpectedList(source);
  for (std::size_t readLimit : {std::size_t(-1), std::size_t(1), std::size_t(2), std::size_t(3),
                                std::size_t(5), std::size_t(4097)}) {
    ScanResult result = Scan(source, readLimit);
    EXPECT_FALSE(result.outcome.Failed()) << readLimit;
    EXPECT_EQ(result.list, expected) << readLimit;
  }
}

TEST(ScanRun, ThousandsOfSignatures) {
  std::vector<std::uint8_t> source = Filler(400000, 8);
  for (std::size_t at = 3; at + 4 <= source.size(); at += 37) Plant(source, at);
  EXPECT_EQ(Scan(source).list, ExpectedList(source));
}

TEST(ScanRun, TheSourceIsOpenedForReadingOnly) {
  FakeHostFiles host;
  host.files["test.db"].bytes = Bytes("abc");
  Scan(host);
  EXPECT_EQ(host.calls.front(), "OpenForReading test.db");
}

TEST(ScanRun, AMissingSourceLeavesTheListUntouched) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = Bytes("7\r\n");
  ScanResult result = Scan(host);
  EXPECT_EQ(result.outcome.code, io_code::kFileNotFound);
  EXPECT_EQ(result.outcome.where, scan_check::kOpenSource);
  EXPECT_EQ(result.list, "7\r\n");
}

TEST(ScanRun, AListThatCannotBeCreated) {
  FakeHostFiles host;
  host.files["test.db"].bytes = Bytes("abc");
  host.directories.push_back("out.txt");
  ScanResult result = Scan(host);
  EXPECT_EQ(result.outcome.code, io_code::kAccessDenied);
  EXPECT_EQ(result.outcome.where, scan_check::kCreateList);
}

// A failure pending at the end still lets the run close both files, and then
// ends it with the report.
TEST(ScanRun, FailuresLeftPendingAreReportedAtTheEnd) {
  std::vector<std::uint8_t> source = Filler(300000, 4);
  Plant(source, 100);
  Plant(source, 200000);
  const struct {
    const char* what;
    Op op;
    int nth;
    const char* name;
    std::string list;
  } cases[] = {
      {"first read", Op::Read, 1, "test.db", ""},
      {"a later read", Op::Read, 2, "test.db", "100\r\n"},
      {"size query", Op::QuerySize, 2, "test.db", "100\r\n200000\r\n"},
      {"closing the source", Op::Close, 1, "test.db", ExpectedList(source)},
      {"closing the list", Op::Close, 1, "out.txt", ExpectedList(source)},
      {"writing the list", Op::Write, 1, "out.txt", ""},
  };
  for (const auto& c : cases) {
    FakeHostFiles host;
    host.files["test.db"].bytes = source;
    // Reads of 100000 bytes: the signature at 100 comes with the first.
    host.readLimit = 100000;
    host.FailCall(c.op, c.nth, io_code::kGeneralFailure, c.name);
    ScanResult result = Scan(host);
    EXPECT_EQ(result.outcome.code, io_code::kGeneralFailure) << c.what;
    EXPECT_EQ(result.outcome.where, scan_check::kEndOfRun) << c.what;
    EXPECT_EQ(result.list, c.list) << c.what;
    EXPECT_EQ(host.OpenHandles(), 0) << c.what;
  }
}

TEST(ScanRun, AFullDiskEndsWith101) {
  FakeHostFiles host;
  std::vector<std::uint8_t> source = Filler(100000, 6);
  for (std::size_t at = 0; at < 90000; at += 1000) Plant(source, at);
  host.files["test.db"].bytes = source;
  host.diskSpace = 200;
  ScanResult result = Scan(host);
  EXPECT_EQ(result.outcome.code, io_code::kShortWrite);
  EXPECT_EQ(result.outcome.where, scan_check::kEndOfRun);
  EXPECT_EQ(result.list, ExpectedList(source).substr(0, 200));
}

TEST(ScanRun, ASourceOf2GiBOrMoreIsRefusedBeforeTheListIsTouched) {
  for (std::uint64_t size : {std::uint64_t(1) << 31, std::uint64_t(1) << 40}) {
    FakeHostFiles host;
    host.files["test.db"].reportedSize = size;
    host.files["out.txt"].bytes = Bytes("7\r\n");
    ScanResult result = Scan(host);
    EXPECT_EQ(result.outcome.code, io_code::kInvalidNumber);
    EXPECT_EQ(result.outcome.where, scan_check::kSourceTooLarge);
    EXPECT_EQ(result.list, "7\r\n");
  }
  FakeHostFiles host;
  host.files["test.db"].reportedSize = (std::uint64_t(1) << 31) - 1;
  EXPECT_EQ(Scan(host).list, "2147483647\r\n");
}

// A pipe gives no size up front: offsets that do not fit are never written,
// and nothing after them either.
TEST(ScanRun, APipeOfMoreThan2GiBStopsTheListAtTheFirstValueThatDoesNotFit) {
  FakeHostFiles host;
  FakeHostFiles::File& source = host.files["test.db"];
  source.sizeKnown = false;
  source.zeroPrefix = (std::uint64_t(1) << 31) - 20;
  source.bytes.assign(64, 0);
  Plant(source.bytes, 10);  // offset 2^31 - 10
  Plant(source.bytes, 30);  // offset 2^31 + 10
  ScanResult result = Scan(host);
  EXPECT_EQ(result.outcome.code, io_code::kInvalidNumber);
  EXPECT_EQ(result.outcome.where, scan_check::kEndOfRun);
  EXPECT_EQ(result.list, "2147483638\r\n");
}

TEST(ScanRun, APipeGetsTheBytesReadAsItsSizeLine) {
  FakeHostFiles host;
  host.files["test.db"].bytes = Bytes("xx\xff\xd8\xff\xe0yy");
  host.files["test.db"].sizeKnown = false;
  host.readLimit = 3;
  EXPECT_EQ(Scan(host).list, "2\r\n8\r\n");
}

}  // namespace

namespace {

constexpr std::uint64_t k2GiB = std::uint64_t(1) << 31;

// 200 signatures, 10 bytes apart, and then zeros without end (as good as).
FakeHostFiles EndlessPipe() {
  FakeHostFiles host;
  FakeHostFiles::File& source = host.files["test.db"];
  source.sizeKnown = false;
  source.bytes.assign(2000, 0);
  for (std::size_t at = 0; at < source.bytes.size(); at += 10) Plant(source.bytes, at);
  source.zeroSuffix = 64 * k2GiB;
  return host;
}

// A source whose size the host cannot tell is read only while its lines can
// still reach the list; a regular file is read to its end.
TEST(ScanRun, ASourceOfUnknownSizeIsReadOnlyWhileSomethingCanBeListed) {
  std::string offsets;
  for (int at = 0; at < 2000; at += 10) offsets += std::to_string(at) + "\r\n";
  {
    SCOPED_TRACE("the size line no longer fits");
    FakeHostFiles host = EndlessPipe();
    ScanResult result = Scan(host);
    EXPECT_EQ(result.outcome.code, io_code::kInvalidNumber);
    EXPECT_EQ(result.outcome.where, scan_check::kEndOfRun);
    EXPECT_EQ(result.list, offsets);
    EXPECT_GT(host.bytesRead, k2GiB - 1);
    EXPECT_LE(host.bytesRead, k2GiB + (1 << 20));
  }
  {
    SCOPED_TRACE("a write of the list failed");
    FakeHostFiles host = EndlessPipe();
    host.diskSpace = 100;
    ScanResult result = Scan(host);
    EXPECT_EQ(result.outcome.code, io_code::kShortWrite);
    EXPECT_EQ(result.list, offsets.substr(0, 100));
    EXPECT_LE(host.bytesRead, std::uint64_t(1) << 20);
  }
  {
    SCOPED_TRACE("a regular file with a write of the list failed");
    FakeHostFiles host = EndlessPipe();
    host.files["test.db"].sizeKnown = true;
    host.files["test.db"].zeroSuffix = 5 << 20;
    host.diskSpace = 100;
    ScanResult result = Scan(host);
    EXPECT_EQ(result.outcome.code, io_code::kShortWrite);
    EXPECT_EQ(host.bytesRead, host.files["test.db"].Size());
  }
}

// A value too large for the list leaves 106 only while nothing is pending:
// an earlier failure keeps its code.
TEST(ScanRun, AValueTooLargeForTheListKeepsAnEarlierFailure) {
  FakeHostFiles host;
  FakeHostFiles::File& source = host.files["test.db"];
  source.sizeKnown = false;
  // Signatures from 2^31 - 200 to 2^31 + 192, all in one read: the lines
  // below 2^31 fill the list buffer, and its write-out fails first.
  source.zeroPrefix = k2GiB - 200;
  source.bytes.assign(400, 0);
  for (std::size_t at = 0; at < source.bytes.size(); at += 8) Plant(source.bytes, at);
  host.readPattern = {(1 << 20) - 4096};
  host.FailCall(Op::Write, 1, io_code::kGeneralFailure, "out.txt");
  ScanResult result = Scan(host);
  EXPECT_EQ(result.outcome.code, io_code::kGeneralFailure);
  EXPECT_EQ(result.outcome.where, scan_check::kEndOfRun);
  // What the list buffer held after the failed write-out: the rest of the
  // number that crossed it, written out at the close.
  EXPECT_EQ(result.list, "28");
}

}  // namespace
