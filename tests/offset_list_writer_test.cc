/*
 * Checks how 32-bit numbers become lines of text and when these reach the host. A line waits in a
 * 128-byte buffer that goes out when full or at Close, and the host double shows the file's text
 * and the writes made. A failure left pending in the shared InOutRes stops further lines, but not
 * the write-out and closing at Close.
 */
#include "common/offset_list_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/list_number.h"
#include "tests/fake_host_files.h"

namespace {

// The smallest value has no positive counterpart in 32 bits, so negating it first would overflow.
// It is spelled as a difference because 2147483648 does not fit an int.
TEST(ListNumberText, RendersSignAndDigitsOnly) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1000, "1000"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListNumberText(c.value).Text(), c.text) << c.value;
}

std::string LinesOf(std::initializer_list<std::int32_t> values) {
  std::string text;
  for (std::int32_t value : values) text += std::string(ListNumberText(value).Text()) + "\r\n";
  return text;
}

int WritesTo(const FakeHostFiles& host, const std::string& name) {
  int count = 0;
  for (const std::string& call : host.calls) count += call == "Write " + name;
  return count;
}

TEST(OffsetListWriter, CreateEmptiesAnExistingListAtOnce) {
  FakeHostFiles host;
  host.files["out.txt"].bytes = {'9', '\r', '\n'};
  InOutRes io;
  OffsetListWriter list(host, io);
  list.Create("out.txt");
  EXPECT_EQ(host.Text("out.txt"), "");
  list.Close();
  EXPECT_EQ(io.Value(), 0);
  EXPECT_EQ(host.Text("out.txt"), "");
}

TEST(OffsetListWriter, HoldsLinesUntilTheBufferFillsOrTheListCloses) {
  FakeHostFiles host;
  InOutRes io;
  OffsetListWriter list(host, io);
  list.Create("out.txt");
  list.WriteValue(0);
  list.WriteValue(512);
  list.WriteValue(900);
  EXPECT_EQ(host.Text("out.txt"), "");
  list.Close();
  EXPECT_EQ(io.Value(), 0);
  EXPECT_EQ(host.Text("out.txt"), "0\r\n512\r\n900\r\n");
  EXPECT_EQ(WritesTo(host, "out.txt"), 1);
  EXPECT_EQ(host.OpenHandles(), 0);
}

// Lines of 13 bytes straddle the 128-byte boundaries; every write-out holds
// exactly 128 bytes but the last.
TEST(OffsetListWriter, WritesOutWholeBuffersAndTheRestAtClose) {
  // 9 lines are 117 bytes, which wait for Close. 10 lines are 130: one full buffer, and 2 bytes at
  // Close. 128 lines are 1664 bytes, exactly 13 buffers: the last goes out as soon as it is full,
  // and Close makes no empty write.
  for (int lines : {9, 10, 20, 128}) {
    FakeHostFiles host;
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Create("out.txt");
    std::string expected;
    for (int n = 0; n < lines; ++n) {
      list.WriteValue(-2147483647 - 1 + n);
      expected += std::string(ListNumberText(-2147483647 - 1 + n).Text()) + "\r\n";
    }
    const std::size_t wholeBuffers = expected.size() / 128;
    EXPECT_EQ(host.Text("out.txt"), expected.substr(0, wholeBuffers * 128)) << lines;
    list.Close();
    EXPECT_EQ(host.Text("out.txt"), expected) << lines;
    EXPECT_EQ(WritesTo(host, "out.txt"), static_cast<int>((expected.size() + 127) / 128)) << lines;
  }
}

TEST(OffsetListWriter, APendingFailureStopsLinesButCloseStillWritesOut) {
  FakeHostFiles host;
  InOutRes io;
  OffsetListWriter list(host, io);
  list.Create("out.txt");
  list.WriteValue(1);
  io.Record(161);
  list.WriteValue(2);
  list.Close();
  EXPECT_EQ(io.Value(), 161);
  EXPECT_EQ(host.Text("out.txt"), LinesOf({1}));
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST(OffsetListWriter, AFullDiskLeaves101AndLosesThatWriteOut) {
  FakeHostFiles host;
  InOutRes io;
  OffsetListWriter list(host, io);
  list.Create("out.txt");
  host.diskSpace = 100;
  // At 12 bytes a line, the eleventh fills the buffer with its first 8 bytes and sets off the
  // write-out, of which the disk takes 100. Its last 4 bytes stay for Close, and the lines after
  // it are dropped because the failure is pending.
  for (int n = 0; n < 20; ++n) list.WriteValue(1000000000 + n);
  EXPECT_EQ(io.Value(), io_code::kShortWrite);
  list.Close();
  EXPECT_EQ(io.Value(), io_code::kShortWrite);
  // What the disk took of the first write-out, and nothing later.
  EXPECT_EQ(host.Text("out.txt"),
            LinesOf({1000000000, 1000000001, 1000000002, 1000000003, 1000000004, 1000000005,
                     1000000006, 1000000007, 1000000008, 1000000009})
                .substr(0, 100));
  // The bytes left over from the failed write-out still go out at Close.
  EXPECT_EQ(WritesTo(host, "out.txt"), 2);
}

TEST(OffsetListWriter, FailuresOfTheHostAreLeftPending) {
  {
    FakeHostFiles host;
    // One short line does not fill the buffer, so the first write comes from Close, which must
    // close the handle even when that write fails.
    host.FailCall(FakeHostFiles::Op::Write, 1, 162);
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Create("out.txt");
    list.WriteValue(5);
    list.Close();
    EXPECT_EQ(io.Value(), 162);
    EXPECT_EQ(host.OpenHandles(), 0);
  }
  {
    FakeHostFiles host;
    // The write-out comes before the close that fails, so the line is in the file although 162 is
    // pending.
    host.FailCall(FakeHostFiles::Op::Close, 1, 162);
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Create("out.txt");
    list.WriteValue(5);
    list.Close();
    EXPECT_EQ(io.Value(), 162);
    EXPECT_EQ(host.Text("out.txt"), "5\r\n");
  }
  {
    FakeHostFiles host;
    host.directories.push_back("out.txt");
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Create("out.txt");
    EXPECT_EQ(io.Value(), io_code::kAccessDenied);
  }
}

TEST(OffsetListWriter, UseOfAListThatIsNotOpen) {
  {
    FakeHostFiles host;
    InOutRes io;
    OffsetListWriter list(host, io);
    list.WriteValue(1);
    EXPECT_EQ(io.Value(), io_code::kNotOpenForOutput);
  }
  {
    FakeHostFiles host;
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Close();
    EXPECT_EQ(io.Value(), io_code::kFileNotOpen);
  }
  {
    FakeHostFiles host;
    InOutRes io;
    OffsetListWriter list(host, io);
    list.Create("out.txt");
    list.Close();
    // The first Close ends the list, so the second gets the same code as a list that was not
    // created.
    list.Close();
    EXPECT_EQ(io.Value(), io_code::kFileNotOpen);
  }
}

}  // namespace
