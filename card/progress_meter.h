#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/byte_count.h"

using SteadyTime = std::chrono::steady_clock::time_point;

// "0:04:07", or "--:--:--" when no honest figure can be given.
std::string HumanDuration(std::optional<double> seconds);

// The progress line of a run on a terminal: percent, bytes done of the
// total, the rate, the time left and the pieces so far. The rate and the
// time left come from the last few seconds, so that a slow stretch (a bad
// area of a card) moves the estimate for a while and then lets it go. The
// figures shown never go backwards, and a line is offered at most ten times
// a second. On a terminal narrower than the whole line, the least needed
// fields go first: the rate, the total, the pieces, the time left, the bytes
// done; the share done stays.
class ProgressMeter {
 public:
  // `done` is where the run starts: past 0 for a resumed run, whose rate
  // counts only what it reads itself.
  ProgressMeter(std::optional<std::uint64_t> total, SteadyTime start, std::uint64_t done = 0);

  // A line to draw now, or nothing when the last one is too recent; it fits
  // a terminal `columns` wide, or any, when 0.
  std::optional<std::string> Update(std::uint64_t done, std::uint64_t pieces, SteadyTime now,
                                    unsigned columns = 0);
  // What the line leads with, such as which read of the source it shows;
  // on a narrow terminal it goes first.
  void SetLabel(std::string label) { label_ = std::move(label); }
  // The line for the given figures, whatever the time.
  std::string Line(std::uint64_t done, std::uint64_t pieces, SteadyTime now, unsigned columns = 0);

 private:
  struct Sample {
    SteadyTime when;
    std::uint64_t done = 0;
  };
  static constexpr std::chrono::milliseconds kRedrawInterval{100};
  static constexpr std::chrono::seconds kRateWindow{5};

  void Remember(std::uint64_t done, SteadyTime now);
  std::optional<double> RecentRate(SteadyTime now) const;

  std::optional<std::uint64_t> total_;
  std::string label_;
  std::optional<SteadyTime> lastDrawn_;
  std::uint64_t shownDone_ = 0;
  // One sample a redraw over the rate window, oldest first in the ring.
  std::array<Sample, 64> samples_{};
  std::size_t sampleCount_ = 0;
  std::size_t nextSample_ = 0;
};
