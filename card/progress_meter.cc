#include "card/progress_meter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Beyond this the figure says nothing a user can plan with.
constexpr double kLongestHonestEstimate = 100.0 * 3600;

}  // namespace

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string HumanDuration(std::optional<double> seconds) {
  if (!seconds || *seconds < 0 || *seconds > kLongestHonestEstimate) return "--:--:--";
  const auto whole = static_cast<std::uint64_t>(*seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600,
                whole / 60 % 60, whole % 60);
  return text;
}

ProgressMeter::ProgressMeter(std::optional<std::uint64_t> total, SteadyTime start,
                             std::uint64_t done)
    : total_(total), shownDone_(done) {
  Remember(done, start);
}

void ProgressMeter::Remember(std::uint64_t done, SteadyTime now) {
  samples_[nextSample_] = Sample{now, done};
  nextSample_ = (nextSample_ + 1) % samples_.size();
  sampleCount_ = std::min(sampleCount_ + 1, samples_.size());
}

// Bytes a second between now and the oldest sample still inside the window
// (or the oldest kept, if none is).
std::optional<double> ProgressMeter::RecentRate(SteadyTime now) const {
  if (sampleCount_ == 0) return std::nullopt;
  const std::size_t oldestIndex = (nextSample_ + samples_.size() - sampleCount_) % samples_.size();
  const std::size_t newestIndex = (nextSample_ + samples_.size() - 1) % samples_.size();
  const Sample* base = &samples_[oldestIndex];
  for (std::size_t i = 0; i < sampleCount_; ++i) {
    const Sample& sample = samples_[(oldestIndex + i) % samples_.size()];
    if (now - sample.when <= kRateWindow) break;
    base = &sample;
  }
  const Sample& newest = samples_[newestIndex];
  const double elapsed = Seconds(newest.when - base->when);
  if (elapsed <= 0) return std::nullopt;
  return static_cast<double>(newest.done - base->done) / elapsed;
}

std::optional<std::string> ProgressMeter::Update(std::uint64_t done, std::uint64_t pieces,
                                                 SteadyTime now) {
  if (lastDrawn_ && now - *lastDrawn_ < kRedrawInterval) return std::nullopt;
  lastDrawn_ = now;
  Remember(done, now);
  return Line(done, pieces, now);
}

std::string ProgressMeter::Line(std::uint64_t done, std::uint64_t pieces, SteadyTime now) {
  shownDone_ = std::max(shownDone_, done);
  const std::optional<double> rate = RecentRate(now);
  std::string line = "\r";
  char percent[16] = "";
  if (total_ && *total_ > 0) {
    const double share =
        std::min(1.0, static_cast<double>(shownDone_) / static_cast<double>(*total_));
    // Rounded down, so that 100.0% means done.
    std::snprintf(percent, sizeof percent, "%5.1f%%  ",
                  static_cast<double>(static_cast<std::uint64_t>(share * 1000)) / 10);
  }
  line += percent;
  line += HumanBytes(shownDone_);
  if (total_) line += " of " + HumanBytes(*total_);
  line += "  ";
  line += rate ? HumanBytes(static_cast<std::uint64_t>(*rate)) + "/s" : std::string("-- B/s");
  if (total_) {
    std::optional<double> left;
    if (rate && *rate > 0)
      left = static_cast<double>(*total_ - std::min(*total_, shownDone_)) / *rate;
    line += "  ETA " + HumanDuration(left);
  }
  line += "  " + std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
  // Clears what a longer earlier line left to the right.
  line += "\x1b[K";
  return line;
}
