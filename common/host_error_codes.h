#pragma once

#include "common/io_codes.h"

// Maps a host error number (errno) to the code a DOS program would have met
// for the same failure.
IoCode CodeForHostError(int hostError);
