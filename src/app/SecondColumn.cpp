/*
 * Stacks the setting groups, the stop button and two state labels in one column with fixed
 * positions instead of a Qt layout. PlaceAt has to run before ShowState for the texts to fit,
 * because they are elided to the labels' width at that moment. EnableSettings switches the groups
 * and the stop button in opposite directions.
 */
#include "SecondColumn.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "CaptureChoices.h"
#include "FramesAndOutput.h"

TSecondColumn::TSecondColumn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("secondColumn"));
  groupCaptures = new TCaptureChoices(this);
  groupFramesOutput = new TFramesAndOutput(this);
  buttonStop = new QPushButton(QStringLiteral("&Stop"), this);
  buttonStop->setEnabled(false);
  buttonStop->setToolTip(
      QStringLiteral("Ends the batch run after the current frame; the unfinished output is "
                     "removed (also Escape)."));
  labelFile = new QLabel(this);
  labelOutputDir = new QLabel(this);
  groupFramesOutput->setObjectName(QStringLiteral("groupFramesOutput"));
  buttonStop->setObjectName(QStringLiteral("buttonStop"));
  labelFile->setObjectName(QStringLiteral("labelFile"));
  labelFile->setToolTip(QStringLiteral("The file the preview and the run work on."));
  labelOutputDir->setObjectName(QStringLiteral("labelOutputDir"));
}

// The controls keep their place whatever the window's size.
void TSecondColumn::PlaceAt(int left, int top, int width, int labelWidth) {
  // The column widget itself becomes this wide, as a child is clipped to its parent; the groups
  // and the button keep to `width`.
  labelWidth = std::max(labelWidth, width);
  int bottom = 0;
  for (QWidget* group :
       {static_cast<QWidget*>(groupCaptures), static_cast<QWidget*>(groupFramesOutput)}) {
    // Each group is as tall as it asks to be. Heights of 200 and 150 put the groups at 0 and 208,
    // the button at 366 and the first label at 405.
    const int height = group->sizeHint().height();
    group->setGeometry(0, bottom, width, height);
    bottom += height + 8;
  }
  buttonStop->setGeometry(0, bottom, width, 33);
  bottom += 33 + 6;
  const int line = fontMetrics().height() + 2;
  labelFile->setGeometry(0, bottom, labelWidth, line);
  labelOutputDir->setGeometry(0, bottom + line, labelWidth, line);
  bottom += 2 * line;
  setGeometry(left, top, labelWidth, bottom);
}

// Holds the laid-out position only once PlaceAt has run.
int TSecondColumn::LabelsTop() const {
  return labelFile->y();
}

void TSecondColumn::ShowState(const QString& file, const QString& outputFolder) {
  const auto show = [](QLabel* label, const QString& what, const QString& text) {
    label->setToolTip(text);
    // The prefix is never shortened: its width is taken off first and only the rest is elided. A
    // label narrower than 40 pixels is treated as 40 wide.
    const QString elided = label->fontMetrics().elidedText(
        text, Qt::ElideMiddle,
        std::max(label->width(), 40) - label->fontMetrics().horizontalAdvance(what));
    label->setText(what + elided);
  };
  show(labelFile, QStringLiteral("File: "),
       file.isEmpty() ? QStringLiteral("none") : QFileInfo(file).fileName());
  // Replaces the bare file name that `show` has just set with the full path; without a file the
  // tool tip becomes empty.
  labelFile->setToolTip(file);
  show(labelOutputDir, QStringLiteral("Output folder: "),
       outputFolder.isEmpty() ? QStringLiteral("beside each source") : outputFolder);
}

void TSecondColumn::EnableSettings(bool enabled) {
  groupCaptures->EnableSettings(enabled);
  groupFramesOutput->EnableSettings(enabled);
  buttonStop->setEnabled(!enabled);
}
