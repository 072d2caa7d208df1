// TQualityGraphPanel: the quality graphs of a batch run, one file at a time: the graph of the
// file being cut while the run goes on, and afterwards a chooser of every file's graph.
#pragma once

#include <QWidget>
#include <vector>

#include "QualityRecord.h"

class QComboBox;
class QLabel;
class TQualityGraph;

class TQualityGraphPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TQualityGraphPanel(QWidget* parent = nullptr);

  QComboBox* comboGraphFile = nullptr;  // which file of the last run the graph shows
  TQualityGraph* graphQuality = nullptr;
  QLabel* labelLegend = nullptr;  // under the graph, wrapped to its width

  // The graphs of the files of the last batch run, in the run's order.
  const std::vector<TQualityRecord>& Records() const { return FRecords; }

  // The chooser above the graph at its smallest: the least height the panel needs.
  int MinimumHeight() const;
  // Sets the panel's geometry and lays out the chooser and the graph at once: a hidden widget
  // hears of its new size only when it is shown.
  void Place(const QRect& place);

  // A run starts: the last run's graphs go, and the chooser waits for the run's end.
  void BeginRun();
  // The run turns to `file`: its graph starts; the one before is kept for the chooser.
  void StartFile(const QString& file);
  // The run has ended; when it was `stopped`, the graph of `currentFile`, the file being cut
  // then, says it has no output. The chooser lists the files with a graph and shows the last.
  void EndRun(bool stopped, const QString& currentFile);

  // Rings frame `frame` when `file`, shown in the preview, is the graph's file; -1 rings none.
  void MarkPreviewFrame(const QString& file, int frame);
  // Shows the graph of `file` from the last run when it has one; true when it has.
  bool ShowFile(const QString& file);

 private:
  void KeepRecord();
  void ShowRecords();

  std::vector<TQualityRecord> FRecords;
  bool FRunning = false;
};
