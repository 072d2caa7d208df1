// Which lines of the batch run's log tell of a file that gave no output, and how the log marks
// them so that the failures of a run are easy to find among its other lines.
#pragma once

#include <QString>

class QListWidget;
class QListWidgetItem;

// True for "PATH   Failed ...", "PATH   File does not exist!" and "PATH   No usable frames ...".
bool IsFailureLine(const QString& line);

// A failure of the running batch run stands out in bold red; lines of earlier runs go back to
// plain. With `failuresOnly` the line is shown only when it is a failure.
void MarkLogLine(QListWidgetItem* item, bool failure, bool failuresOnly);
// Shows only the marked lines of `log`, or all of them.
void ShowOnlyFailureLines(QListWidget* log, bool only);
