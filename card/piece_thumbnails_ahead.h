#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/card_failure.h"
#include "common/piece_record.h"
#include "sheet/sheet_thumbnails.h"

// Looks of pieces made ahead of the sheet's asking, on threads of their
// own, while the pass goes on: each piece's as soon as its record is
// final, so that a folder's page waits only for its last few pieces, not
// for all of them after the pass has stopped to ask. A look is made by the
// same call the sheet would make, of the same record; the sheet takes it
// where the record it asks for is the one it was made of, and otherwise
// makes its own. No two looks of one piece are ever made at once: a piece
// whose look is under way is waited for.
class PieceThumbnailsAhead {
 public:
  // Makes one piece's look; `head` is the thread's own buffer.
  using MakeLook = std::function<CardResult(const PieceRecord& piece,
                                            std::vector<std::uint8_t>& head, PieceLook* look)>;
  struct Made {
    CardResult failure;
    PieceLook look;
  };

  PieceThumbnailsAhead(std::size_t threads, MakeLook make)
      : threadsWanted_(threads), make_(std::move(make)) {}
  // The looks not begun are dropped; those under way are waited for.
  ~PieceThumbnailsAhead();
  PieceThumbnailsAhead(const PieceThumbnailsAhead&) = delete;
  PieceThumbnailsAhead& operator=(const PieceThumbnailsAhead&) = delete;

  // The look of `piece` is to be made; a piece already added stays as it
  // was added.
  void Add(const PieceRecord& piece);
  // The look made of `piece`, once made, waiting while it is under way;
  // none where it was not added, was added with another record, or is not
  // begun yet (it is dropped then, for the caller to make). What is taken
  // is forgotten.
  std::optional<Made> Take(const PieceRecord& piece);
  // Drops the looks not begun and every look made, and waits for those
  // under way: from here on the pieces' files and thumbnails are the
  // caller's alone.
  void Settle();
  // Whether any piece was added since the last Settle.
  bool Empty();

 private:
  enum class State : std::uint8_t { kWaiting, kUnderWay, kMade };
  struct Job {
    PieceRecord piece;
    State state = State::kWaiting;
    Made made;
  };

  void Work();
  void StartThreads();

  const std::size_t threadsWanted_;
  const MakeLook make_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::condition_variable made_;
  // The names of the pieces whose look waits, oldest first; a name whose
  // job is gone, or under way already, is passed over.
  std::deque<std::string> waiting_;
  std::unordered_map<std::string, Job> jobs_;
  std::size_t underWay_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
