#pragma once

#include "card/output_folder.h"
#include "common/card_failure.h"
#include "host/host_files.h"

// The whole contact sheet from the report file, read once: for a resumed
// run, whose earlier pieces the run itself never saw.
CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output);
