// Which lines of the batch run's log tell of a file that gave no output: the lines the log marks
// so that the failures of a run are easy to find among its other lines.
#pragma once

#include <QString>

// True for "PATH   Failed ...", "PATH   File does not exist!" and "PATH   No usable frames ...".
bool IsFailureLine(const QString& line);
