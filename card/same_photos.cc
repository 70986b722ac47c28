/*
 * Finds photos with equal digests in two steps. Records are first numbered as they are taken, and
 * SharedPlaces groups the numbers whose digests match. NameSamePhotos then reads the report again,
 * counting records the same way, to turn those numbers into file names.
 */
#include "card/same_photos.h"

#include <algorithm>
#include <utility>

#include "report/report_file.h"
#include "report/report_journal.h"

void PhotoDigests::Take(const PieceRecord& record) {
  // Counted before the early return, so that skipped records also use up a number; otherwise the
  // places would drift from those NameSamePhotos counts.
  const std::uint64_t place = records_++;
  if (record.incomplete || !record.sha256) return;
  photos_.push_back(Photo{*record.sha256, place});
}

std::vector<std::vector<std::uint64_t>> PhotoDigests::SharedPlaces() {
  // Equal digests become neighbours, with places ascending: digests A, B, A at places 0, 1, 2 give
  // the one group {0, 2}.
  std::sort(photos_.begin(), photos_.end(), [](const Photo& a, const Photo& b) {
    return a.digest != b.digest ? a.digest < b.digest : a.place < b.place;
  });
  std::vector<std::vector<std::uint64_t>> groups;
  for (std::size_t first = 0; first < photos_.size();) {
    std::size_t end = first + 1;
    while (end < photos_.size() && photos_[end].digest == photos_[first].digest) ++end;
    if (end - first > 1) {
      std::vector<std::uint64_t>& group = groups.emplace_back();
      for (std::size_t at = first; at < end; ++at) group.push_back(photos_[at].place);
    }
    first = end;
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return groups;
}

CardResult NameSamePhotos(FileReading& host, FileHandle report, const std::string& shown,
                          const std::vector<std::vector<std::uint64_t>>& places,
                          std::vector<std::vector<std::string>>* groups) {
  groups->clear();
  if (places.empty()) return std::nullopt;
  // Each wanted place and its group, in the order the records come.
  std::vector<std::pair<std::uint64_t, std::size_t>> wanted;
  for (std::size_t group = 0; group < places.size(); ++group) {
    for (const std::uint64_t place : places[group]) wanted.emplace_back(place, group);
  }
  // Sorted by place, one cursor suffices for a single pass. The places must be distinct: a
  // repeated one would hold `next` back, and later places would go unnamed.
  std::sort(wanted.begin(), wanted.end());
  std::vector<std::vector<std::string>> named(places.size());
  std::vector<std::string> replaced;
  std::uint64_t place = 0;
  std::size_t next = 0;
  ReportJournalReader reader([&](const PieceRecord& record) {
    if (record.replaces) replaced.push_back(*record.replaces);
    if (next < wanted.size() && wanted[next].first == place) {
      named[wanted[next].second].push_back(record.filename);
      ++next;
    }
    ++place;
  });
  if (CardResult failed = FeedReportFile(host, report, shown, reader)) return failed;
  // Names are filtered only after the whole read, since a record that replaces a piece can follow
  // that piece's own.
  std::sort(replaced.begin(), replaced.end());
  for (std::vector<std::string>& group : named) {
    std::erase_if(group, [&](const std::string& name) {
      return std::binary_search(replaced.begin(), replaced.end(), name);
    });
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end());
    groups->push_back(std::move(group));
  }
  std::sort(groups->begin(), groups->end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return std::nullopt;
}
