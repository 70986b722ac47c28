#pragma once

#include <string>
#include <vector>

#include "card/output_folder.h"
#include "card/piece_thumbnails.h"
#include "common/card_failure.h"
#include "host/held_folders.h"
#include "sheet/same_photo_marks.h"

// The whole contact sheet from the report file, open as `report`, read
// once from its start: for a resumed run, whose earlier pieces the run
// itself never saw, and for a run that put photos together, whose pieces
// they replaced (`replaced`, sorted; see ReadReplacedPieces) are gone. The
// report is left positioned at its end. The thumbnails the run made are
// kept; those of the replaced pieces go. Each piece that `samePhotos`
// names (where given) is marked as holding the same photo as the others.
CardResult WriteSheetPagesFromReport(HeldFolders& host, const OutputFolder& output,
                                     FileHandle report, const std::vector<std::string>& replaced,
                                     PieceThumbnails& thumbnails,
                                     const SamePhotoMarks* samePhotos = nullptr);
