// The status line after a batch run in which not every file was done.
#pragma once

#include <QString>

#include "run/CropSession.h"

// "Done 3/4: 1 failed" for a run over `files` files; empty when every file was done, where the
// run's own last line ("Done 4/4!") says it all.
QString RunSummaryText(const TRunSummary& run, int files);
