#pragma once

// A JPEG fixture's bytes by its name (tests/fixtures/jpeg), as the tests
// lay them into sources.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "jpeg_fixtures.h"

inline std::vector<std::uint8_t> Fixture(std::string_view name) {
  for (const JpegFixture& fixture : kJpegFixtures) {
    if (fixture.name == name)
      return std::vector<std::uint8_t>(fixture.bytes.begin(), fixture.bytes.end());
  }
  ADD_FAILURE() << "no fixture " << name;
  return {};
}
