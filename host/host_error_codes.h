#pragma once

#include <cstdint>

#include "host/io_codes.h"

// Maps a host error number (errno on POSIX, GetLastError() on Windows) to
// the code a DOS program would have met for the same failure. Each platform
// has its own table, in its own file.
IoCode CodeForHostError(std::uint32_t hostError);
