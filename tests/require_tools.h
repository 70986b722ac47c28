#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

// The gtest side of tests/require_tools.sh: a test that needs what the
// machine lacks is skipped, naming it, and fails under CI=true, where every
// tool of the test group must be there.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

#define SKIP_FOR_LACK(what)             \
  do {                                  \
    const std::string lacking = (what); \
    if (UnderCi()) FAIL() << lacking;   \
    GTEST_SKIP() << lacking;            \
  } while (false)
