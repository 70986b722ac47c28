#pragma once

#include "common/in_out_res.h"
#include "common/run_outcome.h"
#include "host/host_files.h"

// The whole run of markscan: lists in "out.txt" the offset of every start
// signature in "test.db", in the order found, and then the size of "test.db".
RunOutcome RunScan(HostFiles& host, InOutRes& io);
