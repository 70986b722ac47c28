#include "host/native_path_spelling.h"

// POSIX has one separator, the slash: every path is already native.
std::string NativePathSpelling(std::string path) { return path; }
