#include <algorithm>

#include "host/native_path_spelling.h"

// Windows takes both separators, except behind "\\?\", where only the
// backslash separates.
std::string NativePathSpelling(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
