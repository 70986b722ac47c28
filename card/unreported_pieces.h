#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "card/output_folder.h"
#include "card/run_resume.h"
#include "common/card_failure.h"
#include "host/held_folders.h"

// Leaves the output as the report says it is: the unfinished piece, and any
// piece file that got its name after the last record went into the report,
// are removed, so that no piece ends up twice. Only names that markcard
// makes are removed (IsOwnPieceName, with `givenByRecord` telling the names
// that the source's file system records give); anything else in a piece
// folder stays, and its name goes into `leftAlone`, relative to DIR.
// With --layout=folders the same goes for `originalFolders`, the folders
// that the records give photos (sorted), where only a name that a record
// gives, with or without a copy number, is markcard's.
CardResult RemoveUnreportedPieces(HeldFolders& host, const OutputFolder& output,
                                  const ResumePoint& point,
                                  const std::function<bool(std::string_view)>& givenByRecord,
                                  const std::vector<std::string>& originalFolders,
                                  std::vector<std::string>* leftAlone);

// Removes what is left of the pieces that joined photos replaced: their
// files, where a killed run left them, and their thumbnails.
CardResult RemoveReplacedPieces(HeldFolders& host, const OutputFolder& output,
                                const ResumePoint& point, std::vector<std::string>* leftAlone);
