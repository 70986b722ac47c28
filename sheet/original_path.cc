#include "sheet/original_path.h"

OriginalPath SplitOriginalPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return OriginalPath{path, "/"};
  std::string folder(path.substr(0, slash));
  // The records' paths start below the root, without a '/' of their own.
  if (!folder.starts_with('/')) folder.insert(folder.begin(), '/');
  return OriginalPath{path.substr(slash + 1), std::move(folder)};
}
