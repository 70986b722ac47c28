#pragma once

#include <string>

#include "card/card_failure.h"
#include "card/report_journal.h"
#include "host/host_files.h"

// Feeds the report file at `path` to the reader, front to back, in chunks:
// a report of any length reads in bounded memory.
CardResult FeedReportFile(HostFiles& host, const std::string& path, ReportJournalReader& reader);
