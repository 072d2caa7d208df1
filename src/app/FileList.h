// TFileList: the captures chosen for the batch run, one row each with its state: waiting, being
// processed (and in which phase), done with its output's name and the frames kept, without
// output, failed with the reader's or the run's reason, stopped, missing. A row chosen names its
// file, whose preview and graph the window then shows.
#pragma once

#include <QListWidget>
#include <QStringList>

#include "run/FileSummary.h"
#include "run/RunView.h"

enum class TFileState { Waiting, Running, Done, NoOutput, Failed, Stopped, Missing };

class TFileList : public QListWidget {
  Q_OBJECT

 public:
  explicit TFileList(QWidget* parent = nullptr);

  // Lists `files` (full paths), each waiting; `problems` holds, for each, why it cannot be read
  // (empty when it can).
  void SetFiles(const QStringList& files, const QStringList& problems);
  // A run starts: every file that can be read waits again.
  void ResetForRun();
  void Start(const QString& file);
  void SetPhase(TFilePhase phase);
  void Finish(const TFileSummary& summary, bool stopped);

  int RowOf(const QString& file) const;
  TFileState State(int row) const;
  QString File(int row) const;

 signals:
  void FileChosen(const QString& file);

 private:
  void SetRow(int row, TFileState state, const QString& what);

  int FRunning = -1;  // the row of the file being processed
};
