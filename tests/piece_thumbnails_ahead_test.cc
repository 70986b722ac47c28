#include "card/piece_thumbnails_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "host/this_platform_host_files.h"

namespace {

using namespace std::chrono_literals;

PieceRecord Piece(const std::string& name, std::uint64_t size = 1000) {
  PieceRecord piece;
  piece.filename = name;
  piece.size = size;
  piece.imageLength = size;
  return piece;
}

// Makes a look that names the piece and its size, counting the looks made
// of each piece and the most under way at once; a piece named in `held` is
// held until Release.
class LookMaker {
 public:
  explicit LookMaker(std::string held = "") : held_(std::move(held)) {}

  PieceThumbnailsAhead::MakeLook Make() {
    return [this](const PieceRecord& piece, std::vector<std::uint8_t>&, PieceLook* look) {
      {
        std::unique_lock lock(mutex_);
        ++made_[piece.filename];
        mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
        if (piece.filename == held_) {
          heldStarted_ = true;
          changed_.notify_all();
          // Bounded: a test that never releases fails, it does not hang.
          changed_.wait_for(lock, 10s, [this] { return released_; });
        }
        --atOnce_;
      }
      look->thumbnail = piece.filename + " " + std::to_string(piece.size);
      return CardResult{};
    };
  }
  bool WaitUntilHeldStarted() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return heldStarted_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Made(const std::string& name) {
    std::lock_guard lock(mutex_);
    return made_[name];
  }
  int MostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }

 private:
  const std::string held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> made_;
  int atOnce_ = 0;
  int mostAtOnce_ = 0;
  bool heldStarted_ = false;
  bool released_ = false;
};

bool ThreadsServed() { return ThisPlatformHostFiles().ServesThreads(); }

// Once made, a look serves the record it was made of, once; a record of
// the same piece that says another size gets none, for the sheet to make
// its own.
TEST(PieceThumbnailsAhead, ALookIsTakenOnceAndOnlyForTheRecordItWasMadeOf) {
  if (!ThreadsServed()) GTEST_SKIP() << "this host serves one thread";
  LookMaker maker;
  PieceThumbnailsAhead ahead(3, maker.Make());
  const std::vector<std::string> names = {"0001/1.jpg", "0001/2.jpg", "0001/3.jpg", "0001/4.jpg"};
  for (const std::string& name : names) ahead.Add(Piece(name));
  // Added twice: made once.
  ahead.Add(Piece(names[0]));
  const struct {
    PieceRecord asked;
    bool served;
  } cases[] = {
      {Piece(names[0]), true},       {Piece(names[0]), false},  // taken already
      {Piece(names[1], 999), false}, {Piece(names[1]), false},  // dropped by the ask before
      {Piece(names[2]), true},       {Piece("0001/5.jpg"), false},
  };
  // Each look is waited for while under way; the one not begun yet is the
  // asker's. Wait until every look added is made, so that each case tells
  // the same whatever the threads' pace.
  for (int i = 0; i < 1000 && maker.Made(names[3]) == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(maker.Made(names[3]), 1);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.asked.filename + " of " + std::to_string(each.asked.size));
    const std::optional<PieceThumbnailsAhead::Made> made = ahead.Take(each.asked);
    ASSERT_EQ(made.has_value(), each.served);
    if (made) {
      EXPECT_FALSE(made->failure);
      EXPECT_EQ(made->look.thumbnail, each.asked.filename + " 1000");
    }
  }
  for (const std::string& name : names) EXPECT_EQ(maker.Made(name), 1) << name;
  EXPECT_FALSE(ahead.Empty());  // the fourth, never asked for
  ahead.Settle();
  EXPECT_TRUE(ahead.Empty());
}

// The sheet asking for a look under way waits for it rather than make a
// second one of the same piece beside it; one not begun is left to the
// sheet, and never made ahead after that.
TEST(PieceThumbnailsAhead, ALookUnderWayIsWaitedForAndOneNotBegunIsTheAskers) {
  if (!ThreadsServed()) GTEST_SKIP() << "this host serves one thread";
  LookMaker maker("0001/1.jpg");
  {
    PieceThumbnailsAhead ahead(1, maker.Make());
    ahead.Add(Piece("0001/1.jpg"));
    ahead.Add(Piece("0001/2.jpg"));
    ASSERT_TRUE(maker.WaitUntilHeldStarted());
    // The one thread is held: the second look waits, not begun.
    EXPECT_FALSE(ahead.Take(Piece("0001/2.jpg")).has_value());
    ahead.Add(Piece("0001/1.jpg"));
    std::atomic<bool> released{false};
    std::thread releaser([&] {
      std::this_thread::sleep_for(50ms);
      released = true;
      maker.Release();
    });
    const std::optional<PieceThumbnailsAhead::Made> made = ahead.Take(Piece("0001/1.jpg"));
    EXPECT_TRUE(released);
    releaser.join();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->look.thumbnail, "0001/1.jpg 1000");
  }
  EXPECT_EQ(maker.Made("0001/1.jpg"), 1);
  EXPECT_EQ(maker.Made("0001/2.jpg"), 0);
  EXPECT_EQ(maker.MostAtOnce(), 1);
}

// Settle waits for the look under way and forgets every look: from there on
// the pieces' files are the caller's alone.
TEST(PieceThumbnailsAhead, SettleWaitsForTheLookUnderWayAndForgetsEveryLook) {
  if (!ThreadsServed()) GTEST_SKIP() << "this host serves one thread";
  LookMaker maker("0001/1.jpg");
  PieceThumbnailsAhead ahead(2, maker.Make());
  ahead.Add(Piece("0001/1.jpg"));
  ASSERT_TRUE(maker.WaitUntilHeldStarted());
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    released = true;
    maker.Release();
  });
  ahead.Settle();
  EXPECT_TRUE(released);
  releaser.join();
  EXPECT_TRUE(ahead.Empty());
  EXPECT_FALSE(ahead.Take(Piece("0001/1.jpg")).has_value());
  // Added again after the Settle, it is made again.
  ahead.Add(Piece("0001/1.jpg"));
  for (int i = 0; i < 1000 && maker.Made("0001/1.jpg") < 2; ++i) std::this_thread::sleep_for(1ms);
  const std::optional<PieceThumbnailsAhead::Made> made = ahead.Take(Piece("0001/1.jpg"));
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(maker.Made("0001/1.jpg"), 2);
}

}  // namespace
