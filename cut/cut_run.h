#pragma once

#include "common/in_out_res.h"
#include "common/run_outcome.h"
#include "host/host_files.h"
#include "host/host_process.h"

// The whole run of markcut: cuts "test.db" at the offsets listed in
// "out.txt" into pieces of at least 1024 bytes, each copied into a new piece
// file of the current directory. `startTime` seeds the piece names.
RunOutcome RunCut(HostFiles& host, InOutRes& io, const TimeOfDay& startTime);
