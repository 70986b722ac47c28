#pragma once

#include <string>
#include <vector>

#include "common/card_failure.h"
#include "host/file_reading.h"
#include "report/report_journal.h"

// Feeds the open report file to the reader, from its start to its end, in
// chunks: a report of any length reads in bounded memory. The file stays
// open, positioned at its end; `shown` names it in a message.
CardResult FeedReportFile(FileReading& host, FileHandle file, const std::string& shown,
                          ReportJournalReader& reader);

// The pieces that photos put back together replaced, as their records in
// the open report name them, sorted: their files are gone from DIR.
CardResult ReadReplacedPieces(FileReading& host, FileHandle file, const std::string& shown,
                              std::vector<std::string>* replaced);
