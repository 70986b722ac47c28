#pragma once

#include <string>

// A path as the platform's own calls spell it, for a library that takes
// names in no other spelling: Windows' separator is the backslash, and
// libewf there opens every name as "\\?\" and its full path, in which a
// slash separates nothing. Each character stands where it stood, so that a
// name the library derives from this one maps back character by character.
std::string NativePathSpelling(std::string path);
