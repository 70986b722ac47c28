#pragma once

#include "card/card_run.h"
#include "common/card_failure.h"
#include "host/held_folders.h"

// A resumed run makes its pieces as the interrupted one did: it takes the
// options that shape them (--type, --trim, --no-hash, --layout) from the
// command line its report records. One given again on --resume must say
// the same; a different choice is refused, naming the option, so that no
// folder ends up with pieces of two kinds. A report that cannot be read leaves the
// options as they are, for the resume itself to tell what is wrong.
CardResult TakeShapeOfResumedRun(HeldFolders& host, CardOptions& options);
