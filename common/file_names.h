#pragma once

// The two programs take no arguments: their files have fixed names in the
// current directory.
inline constexpr const char* kSourceName = "test.db";
inline constexpr const char* kListName = "out.txt";
