// TSecondColumn: the window's column right of the preview at its largest: the group "Frames and
// output", the captures' choices, the stop button, and what the run works on (the current file and
// the output folder).
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class TCaptureChoices;
class TFramesAndOutput;

class TSecondColumn : public QWidget {
  Q_OBJECT

 public:
  explicit TSecondColumn(QWidget* parent = nullptr);

  TCaptureChoices* groupCaptures = nullptr;
  TFramesAndOutput* groupFramesOutput = nullptr;
  QPushButton* buttonStop = nullptr;  // ends a batch run after the current frame
  QLabel* labelFile = nullptr;        // the current file
  QLabel* labelOutputDir = nullptr;   // where outputs go

  // Sets the column at `left`, `top` and `width`, as tall as its controls, and lays them out at
  // once: a hidden widget hears of its new size only when it is shown. The labels under the stop
  // button take `labelWidth` (at least `width`): what stands right of the column ends above them.
  void PlaceAt(int left, int top, int width, int labelWidth);
  // The top of the labels, in the column.
  int LabelsTop() const;

  // The current file (empty: none) and the output folder (empty: beside each source), elided in
  // the middle to the labels' width, in full in their tool tips.
  void ShowState(const QString& file, const QString& outputFolder);

  // A batch run keeps the settings it started with: they are disabled during it, and the stop
  // button is enabled only then.
  void EnableSettings(bool enabled);
};
