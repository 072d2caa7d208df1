/*
 * Builds a one-line tally of a batch run from its counters, naming only what went wrong.
 */
#include "RunSummaryText.h"

#include <QStringList>

QString RunSummaryText(const TRunSummary& run, int files) {
  if (run.AllDone() && !run.Stopped) return {};
  QStringList what;
  if (run.Failed > 0) what << QStringLiteral("%1 failed").arg(run.Failed);
  if (run.Missing > 0) what << QStringLiteral("%1 missing").arg(run.Missing);
  if (run.NoUsableFrames > 0)
    what << QStringLiteral("%1 without usable frames").arg(run.NoUsableFrames);
  if (run.Stopped) what << QStringLiteral("stopped");
  // With 1 file done, 1 failed and 2 missing of 4 this gives "Done 1/4: 1 failed, 2 missing".
  return QStringLiteral("Done %1/%2: %3")
      .arg(run.Done)
      .arg(files)
      .arg(what.join(QStringLiteral(", ")));
}
