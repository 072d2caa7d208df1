#include "LogLines.h"

#include <QListWidget>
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

namespace {

constexpr int kFailureRole = Qt::UserRole + 1;  // a log line of the last run that tells a failure

}  // namespace

void MarkLogLine(QListWidgetItem* item, bool failure, bool failuresOnly) {
  if (item->data(kFailureRole).toBool() == failure) {
    item->setHidden(failuresOnly && !failure);
    return;
  }
  item->setData(kFailureRole, failure);
  QFont font = item->listWidget()->font();
  font.setBold(failure);
  item->setFont(font);
  if (failure)
    item->setForeground(QColor(190, 0, 0));
  else
    item->setData(Qt::ForegroundRole, QVariant());
  item->setHidden(failuresOnly && !failure);
}

void ShowOnlyFailureLines(QListWidget* log, bool only) {
  for (int i = 0; i < log->count(); ++i) {
    QListWidgetItem* item = log->item(i);
    item->setHidden(only && !item->data(kFailureRole).toBool());
  }
}
