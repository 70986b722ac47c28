#include "card/progress_meter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Beyond this the figure says nothing a user can plan with.
constexpr double kLongestHonestEstimate = 100.0 * 3600;

}  // namespace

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
                                                 SteadyTime now, unsigned columns) {
  if (lastDrawn_ && now - *lastDrawn_ < kRedrawInterval) return std::nullopt;
  lastDrawn_ = now;
  Remember(done, now);
  return Line(done, pieces, now, columns);
}

namespace {

// One figure of the progress line. `dropRank` orders what goes first when
// the terminal is too narrow: the highest first, 0 never.
struct Field {
  std::string text;
  int dropRank = 0;
  // Joined to the field before with one space, not two ("of 4.0 GB").
  bool glued = false;
};

std::string Joined(const std::vector<Field>& fields) {
  std::string text;
  for (const Field& field : fields) {
    if (!text.empty()) text += field.glued ? " " : "  ";
    text += field.text;
  }
  return text;
}

// Drops fields, the least needed first, until the line fits in one column
// less than the terminal has: a line that reaches the last column makes
// some terminals wrap, and each redraw would leave a line behind.
std::string Fitted(std::vector<Field> fields, unsigned columns) {
  std::string text = Joined(fields);
  if (columns == 0) return text;
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  while (text.size() > room) {
    auto least = std::max_element(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
      return a.dropRank < b.dropRank;
    });
    if (least == fields.end() || least->dropRank == 0) return text.substr(0, room);
    fields.erase(least);
    if (!fields.empty()) fields.front().glued = false;
    text = Joined(fields);
  }
  return text;
}

}  // namespace

std::string ProgressMeter::Line(std::uint64_t done, std::uint64_t pieces, SteadyTime now,
                                unsigned columns) {
  shownDone_ = std::max(shownDone_, done);
  const std::optional<double> rate = RecentRate(now);
  std::vector<Field> fields;
  if (!label_.empty()) fields.push_back({label_, 6});
  if (total_ && *total_ > 0) {
    const double share =
        std::min(1.0, static_cast<double>(shownDone_) / static_cast<double>(*total_));
    // Rounded down, so that 100.0% means done.
    char percent[16];
    std::snprintf(percent, sizeof percent, "%5.1f%%",
                  static_cast<double>(static_cast<std::uint64_t>(share * 1000)) / 10);
    fields.push_back({percent, 0});
  }
  // Without a share, the bytes done are what stays.
  const bool shareShown = total_ && *total_ > 0;
  fields.push_back({HumanBytes(shownDone_), shareShown ? 1 : 0});
  if (total_) fields.push_back({"of " + HumanBytes(*total_), 4, true});
  fields.push_back(
      {rate ? HumanBytes(static_cast<std::uint64_t>(*rate)) + "/s" : std::string("-- B/s"), 5});
  if (total_) {
    std::optional<double> left;
    if (rate && *rate > 0)
      left = static_cast<double>(*total_ - std::min(*total_, shownDone_)) / *rate;
    fields.push_back({"ETA " + HumanDuration(left), 2});
  }
  fields.push_back({std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces"), 3});
  // Clears what a longer earlier line left to the right.
  return "\r" + Fitted(std::move(fields), columns) + "\x1b[K";
}
