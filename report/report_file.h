#pragma once

#include <string>

#include "common/card_failure.h"
#include "host/host_files.h"
#include "report/report_journal.h"

// Feeds the report file at `path` to the reader, front to back, in chunks:
// a report of any length reads in bounded memory.
CardResult FeedReportFile(HostFiles& host, const std::string& path, ReportJournalReader& reader);
