#pragma once

#include "card/output_folder.h"
#include "common/card_failure.h"
#include "host/host_files.h"

// The whole contact sheet from the report file, open as `report`, read
// once from its start: for a resumed run, whose earlier pieces the run
// itself never saw. The report is left positioned at its end.
CardResult WriteSheetPagesFromReport(HostFiles& host, const OutputFolder& output,
                                     FileHandle report);
