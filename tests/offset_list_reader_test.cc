/*
 * Checks how a text list of offsets becomes 32-bit numbers and when reading it ends. The first
 * tests put a list into the host double and let ReadLikeMarkcut collect the values; the later ones
 * call the reader directly. Failures are left in the InOutRes shared with the reader, and while
 * one is pending, reads give 0 and the list counts as ended.
 */
#include "common/offset_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake_host_files.h"
#include "tests/markcut_list_loop.h"

namespace {

ListValues ReadList(const std::string& text, std::size_t readLimit = 128) {
  FakeHostFiles host;
  host.files["out.txt"].bytes.assign(text.begin(), text.end());
  host.readLimit = readLimit;
  InOutRes io;
  OffsetListReader list(host, io);
  list.Open("out.txt");
  return ReadLikeMarkcut(list, io);
}

TEST(OffsetListReader, TokensAndLineEnds) {
  const std::string spaces126(126, ' ');
  // Blank lines before a number are skipped, but a blank line after the last number still counts
  // as data and gives a 0. The empty list gives one 0 because the loop reads before it asks for
  // the end. Whatever follows a number on its line is dropped. After 126 spaces, the 5 and the CR
  // fill the first 128 bytes and the LF opens the next refill.
  const struct {
    const char* what;
    std::string text;
    ListValues expected;
  } cases[] = {
      {"as written", "0\r\n512\r\n900\r\n", {{0, 512, 900}}},
      {"empty list", "", {{0}}},
      {"blanks and leading zeros", " \t007\r\n", {{7}}},
      {"NUL is a blank", std::string("\0\0005\r\n", 4), {{5}}},
      {"last line without line end", "1\r\n5", {{1, 5}}},
      {"blanks after the last number", "5 \t\r\n", {{5}}},
      {"blank line after the last line", "5\r\n\r\n", {{5, 0}}},
      {"blanks after the last line end", "5\r\n   ", {{5, 0}}},
      {"blank lines between lines", "1\r\n\r\n\r\n2\r\n", {{1, 2}}},
      {"CR alone", "1\r2\r3\r", {{1, 2, 3}}},
      {"LF alone", "1\n2\n3\n", {{1, 2, 3}}},
      {"mixed line ends", "1\r\n2\n3\r4", {{1, 2, 3, 4}}},
      {"two numbers on a line", "1 2\r\n3\r\n", {{1, 3}}},
      {"end-of-file mark inside a line",
       "12\x1a"
       "34\r\n",
       {{12}}},
      {"end-of-file mark first",
       "\x1a"
       "5\r\n",
       {{0}}},
      {"end-of-file mark after a line",
       "1\r\n\x1a"
       "2\r\n",
       {{1}}},
      {"CR LF split across two refills", spaces126 + "5\r\n", {{5}}},
      {"signs", "+5\r\n-5\r\n", {{5, -5}}},
      {"hexadecimal", "$1A\r\n$ff\r\n-$10\r\n$FFFFFFFF\r\n$000000001\r\n", {{26, 255, -16, -1, 1}}},
      {"decimal limits", "2147483647\r\n-2147483648\r\n", {{2147483647, -2147483647 - 1}}},
      {"token longer than 32 bytes", std::string(40, '0') + "7\r\n3\r\n", {{0, 3}}},
      {"a bad token in the middle", "1\r\n2x\r\n3\r\n", {{1, 0}, io_code::kInvalidNumber}},
  };
  // Only the first 32 bytes of the long token are taken, all zeros, and its 7 is dropped with the
  // rest of the line. After the bad token 2x the loop ends, so the 3 is not read.
  for (const auto& c : cases) EXPECT_EQ(ReadList(c.text), c.expected) << c.what;
}

// Decimals must fit a signed 32-bit number, so 2147483648 fails although -2147483648 passes.
// Hexadecimal may fill all 32 bits, $FFFFFFFF being -1, and $100000000 is the first too large.
TEST(OffsetListReader, TokensThatAreNotNumbersInRange) {
  for (const char* token :
       {"12abc", "5-", "1,000", "0x1A", "+", "-", "$", "-$", "+$", "$G", "$100000000", "2147483648",
        "-2147483649", "4294967296", "99999999999999999999", "5\x80", "\xff"}) {
    EXPECT_EQ(ReadList(std::string(token) + "\r\n"), (ListValues{{0}, io_code::kInvalidNumber}))
        << token;
  }
  EXPECT_EQ(ReadList("+ 5\r\n"), (ListValues{{0}, io_code::kInvalidNumber}));
}

// The same list read through refills of every size gives the same values.
TEST(OffsetListReader, RefillSizesDoNotChangeTheValues) {
  std::string text;
  ListValues expected;
  for (int n = 0; n < 300; ++n) {
    const std::int32_t value = n * 7919 - 1000000;
    text += std::to_string(value) + (n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r");
    expected.values.push_back(value);
  }
  // With a limit of 1 a refill falls between every two bytes, so also inside a number and between
  // CR and LF.
  for (std::size_t limit : {1, 2, 3, 127, 128}) {
    EXPECT_EQ(ReadList(text, limit), expected) << limit;
  }
}

TEST(OffsetListReader, NeverReadsBehindAnEndOfFileMark) {
  FakeHostFiles host;
  const std::string text =
      "1\r\n\x1a"
      "2\r\n3\r\n";
  host.files["out.txt"].bytes.assign(text.begin(), text.end());
  InOutRes io;
  OffsetListReader list(host, io);
  list.Open("out.txt");
  EXPECT_EQ(list.ReadValue(), 1);
  // Asking again changes nothing: the mark stays the end, and reading there gives 0 without a
  // failure, although 2 and 3 follow.
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(list.AtEnd());
    EXPECT_EQ(list.ReadValue(), 0);
  }
  EXPECT_EQ(io.Value(), 0);
}

TEST(OffsetListReader, APendingFailureStopsEveryRead) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = {'1', '\r', '\n', '2'};
  InOutRes io;
  OffsetListReader list(host, io);
  list.Open("out.txt");
  // Open has read nothing yet, so the failure is pending before any byte of the list is held.
  // Close still closes the file and keeps the 150.
  io.Record(150);
  EXPECT_EQ(list.ReadValue(), 0);
  EXPECT_TRUE(list.AtEnd());
  list.Close();
  EXPECT_EQ(io.Value(), 150);
  // Nothing was read: only the open and the close reached the host.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"OpenForReading out.txt", "Close out.txt"}));
}

TEST(OffsetListReader, AFailedRefillEndsTheDataAndStaysPending) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = {'1', '\r', '\n', '2'};
  host.FailCall(FakeHostFiles::Op::Read, 1, 162);
  InOutRes io;
  OffsetListReader list(host, io);
  list.Open("out.txt");
  EXPECT_EQ(list.ReadValue(), 0);
  EXPECT_EQ(io.Value(), 162);
  EXPECT_TRUE(list.AtEnd());
}

TEST(OffsetListReader, OpenCloseAndUseOfAListThatIsNotOpen) {
  {
    // Each block has an InOutRes of its own, so no code left pending by one case reaches the next.
    FakeHostFiles host;
    InOutRes io;
    OffsetListReader list(host, io);
    list.Open("out.txt");
    EXPECT_EQ(io.Value(), io_code::kFileNotFound);
  }
  {
    FakeHostFiles host;
    InOutRes io;
    OffsetListReader list(host, io);
    EXPECT_EQ(list.ReadValue(), 0);
    EXPECT_EQ(io.Value(), io_code::kNotOpenForInput);
  }
  {
    FakeHostFiles host;
    InOutRes io;
    OffsetListReader list(host, io);
    EXPECT_TRUE(list.AtEnd());
    EXPECT_EQ(io.Value(), io_code::kNotOpenForInput);
  }
  {
    FakeHostFiles host;
    host.files["out.txt"];
    InOutRes io;
    OffsetListReader list(host, io);
    list.Open("out.txt");
    list.Close();
    EXPECT_EQ(io.Value(), 0);
    list.Close();
    EXPECT_EQ(io.Value(), io_code::kFileNotOpen);
  }
}

}  // namespace
