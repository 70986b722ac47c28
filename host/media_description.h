#pragma once

#include <string>
#include <vector>

// A hash that the acquisition stored with an evidence image, as lower-case
// hexadecimal: what ties a report to the evidence it was made from.
struct AcquisitionHash {
  std::string type;  // "md5", "sha1"
  std::string hex;

  friend bool operator==(const AcquisitionHash&, const AcquisitionHash&) = default;
};

// What the source is made of, for the report.
struct MediaDescription {
  // "" for a device or a single raw file, "split" or "ewf".
  std::string format;
  // The files that hold the media, in order, for a split or an EWF image.
  std::vector<std::string> parts;
  std::vector<AcquisitionHash> acquisitionHashes;

  friend bool operator==(const MediaDescription&, const MediaDescription&) = default;
};
