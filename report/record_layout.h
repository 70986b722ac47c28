#pragma once

#include <string>
#include <string_view>

#include "common/piece_record.h"

// The layout of one piece's record in the report, the fileobject element
// that FileObjectRecord writes and ReportJournalReader reads back: the one
// place that names its every element and attribute and ties each to the
// fields of PieceRecord.

// The record's lines, from kRecordStart to kRecordEnd.
void AppendPieceRecord(std::string& out, const PieceRecord& piece);

// The record that `lines` hold; false where they are not, to the byte,
// what AppendPieceRecord writes for some record.
bool ReadPieceRecord(std::string_view lines, PieceRecord& piece);
