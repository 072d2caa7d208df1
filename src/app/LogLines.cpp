#include "LogLines.h"

#include <QStringList>

bool IsFailureLine(const QString& line) {
  // The batch run's lines are "PATH" + three spaces + what happened; a path may hold anything,
  // so the words are looked for after the last such gap that precedes them.
  static const QStringList kFailures = {QStringLiteral("   Failed "),
                                        QStringLiteral("   File does not exist!"),
                                        QStringLiteral("   No usable frames")};
  for (const QString& failure : kFailures) {
    const qsizetype at = line.lastIndexOf(failure);
    if (at >= 0 && line.indexOf(QStringLiteral("   "), at + 3) < 0) return true;
  }
  return false;
}
