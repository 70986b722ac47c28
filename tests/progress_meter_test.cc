#include "card/progress_meter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(HumanFigures, AsDdAndPvShowThem) {
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  };
  for (const Case& c :
       {Case{0, "0 B"}, Case{999, "999 B"}, Case{1000, "1.0 kB"}, Case{39469, "39.5 kB"},
        Case{999'949, "999.9 kB"}, Case{999'999, "1.0 MB"}, Case{1073741824, "1.1 GB"},
        Case{64'000'000'000'000, "64.0 TB"}, Case{~std::uint64_t{0}, "18.4 EB"}}) {
    EXPECT_EQ(HumanBytes(c.bytes), c.shown) << c.bytes;
  }
  EXPECT_EQ(HumanDuration(0.4), "0:00:00");
  EXPECT_EQ(HumanDuration(247), "0:04:07");
  EXPECT_EQ(HumanDuration(99 * 3600 + 59 * 60 + 59), "99:59:59");
  // No honest figure: none yet, negative, or beyond what anyone plans by.
  EXPECT_EQ(HumanDuration(std::nullopt), "--:--:--");
  EXPECT_EQ(HumanDuration(-1), "--:--:--");
  EXPECT_EQ(HumanDuration(5.0 * 365 * 24 * 3600), "--:--:--");
}

TEST(ProgressMeter, OffersALineAtMostTenTimesASecond) {
  const SteadyTime start{};
  ProgressMeter meter(1000, start);
  EXPECT_TRUE(meter.Update(10, 0, start + milliseconds(1)));
  EXPECT_FALSE(meter.Update(20, 0, start + milliseconds(50)));
  EXPECT_TRUE(meter.Update(30, 0, start + milliseconds(101)));
}

// After a slow stretch (a bad area), the rate and the time left come from
// the last seconds, not from the whole run.
TEST(ProgressMeter, TheEstimateFollowsTheRecentRate) {
  const SteadyTime start{};
  const std::uint64_t total = 1'000'000'000;
  ProgressMeter meter(total, start);
  std::uint64_t done = 0;
  SteadyTime now = start;
  // A minute with almost nothing read, then ten seconds at 100 MB/s.
  for (int step = 0; step < 600; ++step) meter.Update(done += 10, 0, now += milliseconds(100));
  for (int step = 0; step < 100; ++step) {
    meter.Update(done += 10'000'000, 0, now += milliseconds(100));
  }
  const std::string line = meter.Line(done, 7, now);
  EXPECT_NE(line.find("100.0 MB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("ETA 0:00:00"), std::string::npos) << line;
  EXPECT_NE(line.find(" 7 pieces"), std::string::npos) << line;
}

TEST(ProgressMeter, NeverGoesBackwardsNorPast100) {
  const SteadyTime start{};
  ProgressMeter meter(1000, start);
  EXPECT_EQ(meter.Line(600, 0, start + seconds(1)).substr(0, 8), "\r 60.0% ");
  EXPECT_EQ(meter.Line(500, 0, start + seconds(2)).substr(0, 8), "\r 60.0% ");
  EXPECT_EQ(meter.Line(2000, 0, start + seconds(3)).substr(0, 8), "\r100.0% ");
  // Rounded down: 100.0% only once every byte is read.
  ProgressMeter nearly(1'000'000, start);
  EXPECT_EQ(nearly.Line(999'999, 0, start + seconds(1)).substr(0, 8), "\r 99.9% ");
}

// A resumed run starts part way: its rate counts only what it reads.
TEST(ProgressMeter, AResumedRunsRateIsItsOwn) {
  const SteadyTime start{};
  ProgressMeter meter(10'000'000'000, start, 9'000'000'000);
  meter.Update(9'010'000'000, 0, start + seconds(1));
  const std::string line = meter.Line(9'010'000'000, 0, start + seconds(1));
  EXPECT_NE(line.find(" 90.1%  9.0 GB of 10.0 GB  10.0 MB/s  ETA 0:01:39"), std::string::npos)
      << line;
}

// A narrow terminal: the line stays within one column less than it has,
// the least needed figures going first.
TEST(ProgressMeter, FitsTheTerminalDroppingTheLeastNeededFirst) {
  const SteadyTime start{};
  ProgressMeter meter(4'000'000'000, start);
  meter.Update(2'100'000'000, 412, start + seconds(2));
  const struct {
    unsigned columns;
    const char* line;
  } cases[] = {
      {0, " 52.5%  2.1 GB of 4.0 GB  1.1 GB/s  ETA 0:00:02  412 pieces"},
      {80, " 52.5%  2.1 GB of 4.0 GB  1.1 GB/s  ETA 0:00:02  412 pieces"},
      {60, " 52.5%  2.1 GB of 4.0 GB  1.1 GB/s  ETA 0:00:02  412 pieces"},
      {59, " 52.5%  2.1 GB of 4.0 GB  ETA 0:00:02  412 pieces"},
      {50, " 52.5%  2.1 GB of 4.0 GB  ETA 0:00:02  412 pieces"},
      {49, " 52.5%  2.1 GB  ETA 0:00:02  412 pieces"},
      {36, " 52.5%  2.1 GB  ETA 0:00:02"},
      {22, " 52.5%  2.1 GB"},
      {14, " 52.5%"},
      {4, " 52"},
  };
  for (const auto& c : cases) {
    const std::string line = meter.Line(2'100'000'000, 412, start + seconds(2), c.columns);
    EXPECT_EQ(line, std::string("\r") + c.line + "\x1b[K") << c.columns;
  }
}

// The search's meter leads with which read of the source it shows, and
// that goes first where the terminal is narrow.
TEST(ProgressMeter, ALabelLeadsAndGoesFirst) {
  const SteadyTime start{};
  ProgressMeter meter(4'000'000'000, start);
  meter.SetLabel("4 KiB clusters, 1 of 8, sweep 2 of 2:");
  meter.Update(2'100'000'000, 412, start + seconds(2));
  EXPECT_EQ(meter.Line(2'100'000'000, 412, start + seconds(2), 0),
            "\r4 KiB clusters, 1 of 8, sweep 2 of 2:   52.5%  2.1 GB of 4.0 GB  1.1 GB/s  ETA "
            "0:00:02  412 pieces\x1b[K");
  EXPECT_EQ(meter.Line(2'100'000'000, 412, start + seconds(2), 70),
            "\r 52.5%  2.1 GB of 4.0 GB  1.1 GB/s  ETA 0:00:02  412 pieces\x1b[K");
}

TEST(ProgressMeter, ASourceOfUnknownSizeShowsNoShareAndNoTimeLeft) {
  const SteadyTime start{};
  ProgressMeter meter(std::nullopt, start);
  meter.Update(5'000'000, 0, start + seconds(1));
  const std::string line = meter.Line(5'000'000, 1, start + seconds(1));
  EXPECT_EQ(line, "\r5.0 MB  5.0 MB/s  1 piece\x1b[K");
}

}  // namespace
