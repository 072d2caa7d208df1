#include "RunControl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>

#include "Gauge.h"
#include "LogLines.h"
#include "PathText.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "RunSummaryText.h"
#include "run/CropSession.h"

bool TRunControl::Run(TCropSession& session, int files, const std::function<bool()>& batchRun) {
  FSession = &session;
  FViewUpdates.Reset();
  // Only this run's failures stay marked in the log.
  for (int i = 0; i < FShow.Log->count(); ++i)
    MarkLogLine(FShow.Log->item(i), false, FShow.FailuresOnly->isChecked());
  FShow.Graphs->BeginRun();
  const bool finished = batchRun();
  FSession = nullptr;
  const TRunSummary& run = session.LastRun();
  FShow.Graphs->EndRun(run.Stopped, FShow.CurrentFile->text());
  // The last file's line would read as if all went well: the summary says what did not.
  const QString summary = run.Stopped ? QStringLiteral("Stopped") : RunSummaryText(run, files);
  if (finished && !summary.isEmpty()) FShow.Status->showMessage(summary);
  FPreview.ShowPending(
      FShow.Preview);  // the last crop and gauge values, whenever the last update was drawn
  FShow.Window->repaint();
  return finished;
}

void TRunControl::Stop() {
  if (FSession) FSession->RequestStop();
}

void TRunControl::SetCurrentFile(const std::string& path) {
  FShow.CurrentFile->setText(FromPath(path));
  if (Running()) FShow.Graphs->StartFile(FromPath(path));
}

void TRunControl::SetStatus(const std::string& text) {
  FShow.Status->showMessage(FromPath(text));
}

void TRunControl::AddLogLine(const std::string& text) {
  const QString line = FromPath(text);
  FShow.Log->insertItem(0, line);
  MarkLogLine(FShow.Log->item(0), Running() && IsFailureLine(line),
              FShow.FailuresOnly->isChecked());
}

void TRunControl::SetFileProgress(int value) {
  FShow.FileGauge->SetProgress(value);
}

int TRunControl::FileProgressMax() {
  return FShow.FileGauge->MaxValue();
}

void TRunControl::SetFrameMax(int value) {
  FShow.FrameGauge->SetMaxValue(value);
  if (Running()) FShow.Graphs->graphQuality->SetFrames(value + 1);  // frames 0 to value
}

void TRunControl::SetFrameProgress(int value) {
  FShow.FrameGauge->SetProgress(value);
}

int TRunControl::FrameProgressMax() {
  return FShow.FrameGauge->MaxValue();
}

void TRunControl::ShowPreview(const TBitmap& crop) {
  FPreview.Take(crop);
  if (!Running()) FPreview.ShowPending(FShow.Preview);
}

void TRunControl::ProcessMessages() {
  if (!FViewUpdates.Due()) return;
  FPreview.ShowPending(FShow.Preview);
  FShow.Graphs->graphQuality->Refresh(false);
  QCoreApplication::processEvents();
}

void TRunControl::FrameJudged(const TFrameVerdict& verdict) {
  if (Running()) FShow.Graphs->graphQuality->Judge(verdict);
}

void TRunControl::QualityCut(double score) {
  if (Running()) FShow.Graphs->graphQuality->SetCut(score);
}
