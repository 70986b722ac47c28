// A camera's wall-clock time, read in this host's time zone.
#include <gtest/gtest.h>

#include "host/host_process.h"

namespace {

TEST(SecondsOfLocalTime, IsTheUtcTimeWithinADayAndCountsDaysAndSeconds) {
  // 2020-01-15 12:30:45 UTC, and the same wall-clock time locally.
  constexpr std::int64_t kUtc = 1579091445;
  const std::optional<std::int64_t> local = SecondsOfLocalTime({2020, 1, 15, 12, 30, 45});
  ASSERT_TRUE(local);
  // No zone lies more than 14 hours from UTC.
  EXPECT_LE(*local - kUtc, 14 * 3600);
  EXPECT_GE(*local - kUtc, -14 * 3600);
  // A day and a second later, and across the month's end: weeks in which
  // no zone changes its clocks.
  EXPECT_EQ(SecondsOfLocalTime({2020, 1, 16, 12, 30, 46}), *local + 86401);
  EXPECT_EQ(SecondsOfLocalTime({2020, 2, 1, 0, 0, 0}),
            SecondsOfLocalTime({2020, 1, 31, 0, 0, 0}).value_or(0) + 86400);
}

}  // namespace
