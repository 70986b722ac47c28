#pragma once

#include <string>
#include <string_view>

// A photo's original file as the sheet shows it: its name, and the folder
// it was in, from its path in the file system record ("DCIM/IMG_1.JPG":
// "IMG_1.JPG" in "/DCIM"). Both hold whatever bytes the medium held.
struct OriginalPath {
  std::string_view name;
  std::string folder;
};

OriginalPath SplitOriginalPath(std::string_view path);
