// The harness's own bounds: a test that feeds a program which has stopped
// taking its input fails by the feed's deadline instead of holding CI.
#include "tests/program_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

TEST(HeldRunFeed, FailsByItsDeadlineWhenTheProgramStopsReading) {
  ScratchFolder folder;
  HeldRun run(MarkscanPath(), folder, "test.db");
  run.Signal(SIGSTOP);
  // Far more than a FIFO holds, and than the one read the program may still
  // finish before the stop takes it.
  const std::string feed(8 << 20, '\0');

  // Should the feed block after all, the program is let go on a while
  // later: it drains the FIFO, the feed ends, and the test fails instead of
  // hanging.
  std::promise<void> fed;
  std::thread watchdog([&run, done = fed.get_future()] {
    if (done.wait_for(20s) == std::future_status::timeout) run.Signal(SIGCONT);
  });
  std::string failure;
  try {
    run.Feed(feed, 200ms);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  fed.set_value();
  watchdog.join();
  EXPECT_TRUE(failure.find("within 200 ms") != std::string::npos)
      << "the feed to a stopped program ended " << (failure.empty() ? "without failing" : failure);

  run.Signal(SIGKILL);
  EXPECT_EQ(run.Wait().signal, SIGKILL);
}

}  // namespace
