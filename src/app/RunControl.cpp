/*
 * Turns what a batch run reports into updates of the window's controls. Run resets the counters
 * and calls batchRun; while that goes on, SetCurrentFile opens a file, SetFrameMax, FilePhase and
 * SetFrameProgress move its share of work on, and FileDone closes it. FSession is set only around
 * batchRun, and many callbacks do less or nothing without it. ShowProgress derives the gauges and
 * their captions from the shared counters, while ProcessMessages lets the preview, the graph and
 * pending events through at the throttle's pace.
 */
#include "RunControl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QStatusBar>
#include <algorithm>
#include <numeric>

#include "FileList.h"
#include "Gauge.h"
#include "LogLines.h"
#include "PathText.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "RunSummaryText.h"
#include "run/CropSession.h"

namespace {

// The gauges have a fixed range whatever the number of frames: a share of 0.25 is shown as 250.
constexpr int kGaugeSteps = 1000;
const QString kStoppedOnRequest = QStringLiteral(": Stopped on request");

QString Count(qint64 value) {
  return QLocale().toString(value);
}

// Why no frame of a file was usable, from what became of its frames.
QString NoFramesReason(const TFileSummary& summary) {
  if (summary.Frames == 0) return QStringLiteral("the file holds no frames");
  QStringList parts;
  const auto part = [&](TFrameFate fate, const char* what) {
    if (const std::int64_t n = summary.Count(fate); n > 0)
      parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what));
  };
  // Only fates that occurred are named: 3 unreadable frames and 5 near the edge give "3
  // unreadable, 5 too near the edge". When none of the four occurred the reason is empty, and
  // FileDone falls back to "no output".
  part(TFrameFate::Unreadable, "unreadable");
  part(TFrameFate::NoCentre, "without a centre above the threshold");
  part(TFrameFate::NearEdge, "too near the edge");
  part(TFrameFate::Partial, "incomplete");
  return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", "));
}

}  // namespace

bool TRunControl::Run(TCropSession& session, const TBatchPlan& plan,
                      const std::function<bool()>& batchRun) {
  // From here Running() is true, which the callbacks made by batchRun rely on; the counters must
  // be reset before it is called.
  FSession = &session;
  FViewUpdates.Reset();
  FPlan = plan;
  FTotalFrames = std::accumulate(plan.Frames.begin(), plan.Frames.end(), qint64{0});
  FFramesBefore = 0;
  // No file is open yet; SetCurrentFile raises this to 1 for the first.
  FFile = 0;
  FFileShare = 0;
  FPhaseKnown = false;
  FStopAsked = false;
  FLastFailure.clear();
  FFailures = 0;
  for (TGauge* gauge : {FShow.FileGauge, FShow.FrameGauge}) {
    gauge->SetMaxValue(kGaugeSteps);
    gauge->SetProgress(0);
  }
  // Only this run's failures stay marked in the log.
  for (int i = 0; i < FShow.Log->count(); ++i)
    MarkLogLine(FShow.Log->item(i), false, FShow.FailuresOnly->isChecked());
  FShow.Files->ResetForRun();
  FShow.Graphs->BeginRun();
  ShowProgress();
  const bool finished = batchRun();
  // Cleared before the closing work, so that Stop does nothing any more and a new preview is drawn
  // at once.
  FSession = nullptr;
  const TRunSummary& run = session.LastRun();
  FShow.Graphs->EndRun(run.Stopped, FShow.CurrentFile->text());
  // The last file's line would read as if all went well: the summary says what did not.
  const int files = static_cast<int>(plan.Frames.size());
  // A stopped run is just "Stopped"; the counts of RunSummaryText and the last failure are left
  // out.
  QString summary = run.Stopped ? QStringLiteral("Stopped") : RunSummaryText(run, files);
  if (!summary.isEmpty() && !run.Stopped && FFailures > 0)
    summary += QStringLiteral(" (last: %1)").arg(FLastFailure);
  if (finished && !summary.isEmpty()) FShow.Status->showMessage(summary);
  FShow.FileGauge->SetCaption(
      run.Stopped ? QStringLiteral("Batch: stopped in file %1 of %2").arg(FFile).arg(files)
                  : QStringLiteral("Batch: %1 of %2 files done").arg(run.Done).arg(files));
  FPreview.ShowPending(
      FShow.Preview);  // the last crop and gauge values, whenever the last update was drawn
  FShow.Window->repaint();
  return finished;
}

void TRunControl::Stop() {
  if (!FSession) return;
  FStopAsked = true;
  FSession->RequestStop();
}

// The batch gauge counts the frames of every file; the file gauge the current file's work, its
// first pass and then the writing of the frames kept when it takes two.
void TRunControl::ShowProgress() {
  const int files = static_cast<int>(FPlan.Frames.size());
  // FFile counts from 1. Before the first file, or past the end of the plan, the current file adds
  // no frames.
  const qint64 frames =
      FFile >= 1 && FFile <= files ? FPlan.Frames[static_cast<std::size_t>(FFile - 1)] : 0;
  double share = 0;
  if (FPhaseKnown && FPhaseFrames > 0) {
    if (!FTwoPasses) {
      share = static_cast<double>(FPhaseDone) / FPhaseFrames;
    } else if (FPhase == TFilePhase::Scoring) {
      // The number of frames to write is only estimated during scoring, and is at least 1. With
      // 1000 frames and a KeepShare of 0.25 the work is 1250, so 500 scored frames give 0.4 and
      // the end of the pass 0.8.
      const double kept = std::max(1.0, FPhaseFrames * FPlan.KeepShare);
      share = FPhaseDone / (FPhaseFrames + kept);
    } else {
      // Now the count of frames to write replaces the estimate: with 1000 scored and 200 to write,
      // the second pass starts at 1000/1200, about 0.83.
      share = static_cast<double>(FScoredFrames + FPhaseDone) / (FScoredFrames + FPhaseFrames);
    }
  }
  // If more frames are kept than estimated, the new share can be lower: 300 instead of 250 gives
  // 1000/1300, about 0.77 after 0.8. The larger value stays until the work catches up.
  FFileShare = std::clamp(std::max(FFileShare, share), 0.0, 1.0);
  FShow.FrameGauge->SetProgress(static_cast<int>(FFileShare * kGaugeSteps));
  const double batchDone = FFramesBefore + FFileShare * frames;
  // A plan whose frame counts are all 0 would divide by zero here.
  if (FTotalFrames > 0)
    FShow.FileGauge->SetProgress(static_cast<int>(batchDone * kGaugeSteps / FTotalFrames));
  FShow.FileGauge->SetCaption(QStringLiteral("Batch: file %1 of %2, %3 of %4 frames")
                                  .arg(std::max(FFile, 1))
                                  .arg(files)
                                  .arg(Count(static_cast<qint64>(batchDone)))
                                  .arg(Count(FTotalFrames)));
  QString what = QStringLiteral("opening");
  if (FPhaseKnown) {
    const QString phase = FPhase == TFilePhase::Scoring ? QStringLiteral("scoring")
                          : FTwoPasses                  ? QStringLiteral("writing the best")
                                                        : QStringLiteral("writing");
    what = QStringLiteral("%1 frame %2 of %3")
               .arg(phase)
               .arg(Count(std::min(FPhaseDone, FPhaseFrames)))
               .arg(Count(FPhaseFrames));
    if (FTwoPasses)
      what += FPhase == TFilePhase::Scoring ? QStringLiteral(" (pass 1 of 2)")
                                            : QStringLiteral(" (pass 2 of 2)");
  }
  FShow.FrameGauge->SetCaption(
      QStringLiteral("%1: %2").arg(QFileInfo(FShow.CurrentFile->text()).fileName(), what));
}

void TRunControl::SetCurrentFile(const std::string& path) {
  FShow.CurrentFile->setText(FromPath(path));
  // Outside a run only the file name is noted; no graph, list entry or counter is started.
  if (!Running()) return;
  FShow.Graphs->StartFile(FromPath(path));
  FShow.Files->Start(FromPath(path));
  ++FFile;
  // The share has to be reset by hand, because ShowProgress never lowers it.
  FFileShare = 0;
  FPhaseKnown = false;
  FTwoPasses = false;
  FPhaseFrames = FPhaseDone = FScoredFrames = 0;
  ShowProgress();
}

void TRunControl::SetStatus(const std::string& text) {
  FShow.Status->showMessage(FromPath(text));
}

void TRunControl::AddLogLine(const std::string& text) {
  QString line = FromPath(text);
  // A stop asked for is no failure: the line says what happened.
  if (FStopAsked && line.endsWith(kStoppedOnRequest)) {
    // The marker is 10 characters long, hence the offsets below. "a.avi   Failed b.avi: Stopped on
    // request" becomes "a.avi   Stopped b.avi: the unfinished output was removed".
    const qsizetype at = line.lastIndexOf(QStringLiteral("   Failed "));
    if (at >= 0) {
      line = line.left(at) + QStringLiteral("   Stopped ") +
             line.mid(at + 10, line.size() - at - 10 - kStoppedOnRequest.size()) +
             QStringLiteral(": the unfinished output was removed");
      FShow.Status->showMessage(line);
    }
  }
  FShow.Log->insertItem(0, line);
  // The test sees the rewritten line, and outside a run no line is marked.
  MarkLogLine(FShow.Log->item(0), Running() && IsFailureLine(line),
              FShow.FailuresOnly->isChecked());
}

void TRunControl::SetFileProgress(int /*value*/) {
  // The batch gauge counts frames over all files (ShowProgress).
}

int TRunControl::FileProgressMax() {
  return FShow.FileGauge->MaxValue();
}

void TRunControl::SetFrameMax(int value) {
  if (!Running()) return;
  FPhaseFrames = qint64{value} + 1;  // frames 0 to value
  FPhaseDone = 0;
  // Only the count given before the file's first phase is that of the whole file. A later one
  // belongs to the writing pass and must not change the graph's frames.
  if (!FPhaseKnown) FShow.Graphs->graphQuality->SetFrames(value + 1);
}

void TRunControl::SetFrameProgress(int value) {
  if (!Running() || !FPhaseKnown) return;
  // The value is a frame index, so index 0 means one frame done. A lower index than before does
  // not move the count back.
  FPhaseDone = std::max<qint64>(FPhaseDone, qint64{value} + 1);
  ShowProgress();
}

int TRunControl::FrameProgressMax() {
  // The inverse of SetFrameMax: 100 frames give 99 again, and no frames give 0 rather than -1.
  return static_cast<int>(std::max<qint64>(FPhaseFrames - 1, 0));
}

void TRunControl::FilePhase(TFilePhase phase) {
  if (!Running()) return;
  // Stays set until the next file, so that the writing phase after it knows that it is the second
  // pass.
  if (phase == TFilePhase::Scoring) FTwoPasses = true;
  // Takes the scoring pass's count while FPhaseFrames still holds it. A two-pass file must
  // therefore announce its writing phase before SetFrameMax gives the number of frames to write.
  if (FPhaseKnown && phase == TFilePhase::Writing) FScoredFrames = FPhaseFrames;
  FPhase = phase;
  FPhaseKnown = true;
  FPhaseDone = 0;
  FShow.Files->SetPhase(phase);
  FShow.Graphs->graphQuality->SetPending(phase == TFilePhase::Scoring);
  ShowProgress();
}

// The file list, the log and the status line say how the file ended and why.
void TRunControl::FileDone(const TFileSummary& summary) {
  // A file that ends as Failed after a stop was asked for counts as stopped: it gets no reason and
  // does not raise FFailures.
  const bool stopped = FStopAsked && summary.Result == TFileResult::Failed;
  FShow.Files->Finish(summary, stopped);
  const QString path = FromPath(summary.Source);
  QString reason;
  if (summary.Result == TFileResult::Failed && !stopped) reason = FromPath(summary.Problem);
  if (summary.Result == TFileResult::NoUsableFrames) reason = NoFramesReason(summary);
  if (summary.Result == TFileResult::Done) {
    FFileShare = 1;
    AddLogLine(ToPath(path + QStringLiteral("   Written %1: %2 of %3 frames kept")
                                 .arg(FromPath(summary.Output))
                                 .arg(summary.Count(TFrameFate::Kept))
                                 .arg(summary.Frames)));
    // AddLogLine judges a line by its text; a written file is left unmarked whatever that text
    // holds.
    MarkLogLine(FShow.Log->item(0), false, FShow.FailuresOnly->isChecked());
  }
  // Missing files are left out too, so "last:" in the summary never names one.
  if (summary.Result != TFileResult::Done && summary.Result != TFileResult::Missing && !stopped) {
    ++FFailures;
    FLastFailure = QFileInfo(path).fileName() + QStringLiteral(": ") +
                   (reason.isEmpty() ? QStringLiteral("no output") : reason);
  }
  // The run's own line for the file names the failure; the reason is added to it where the run
  // has not already given it.
  if (!reason.isEmpty() && FShow.Log->count() > 0) {
    // The newest line is at the top. It is extended only if it starts with this file's path and
    // lacks the reason; a final "!" is dropped first, so "a.avi   Failed!" turns into "a.avi
    // Failed: " and the reason.
    QListWidgetItem* top = FShow.Log->item(0);
    QString line = top->text();
    if (line.startsWith(path) && !line.contains(reason)) {
      if (line.endsWith(QLatin1Char('!'))) line.chop(1);
      line += QStringLiteral(": ") + reason;
      top->setText(line);
      FShow.Status->showMessage(line);
    }
  }
  if (Running()) {
    FFramesBefore += FFile >= 1 && FFile <= static_cast<int>(FPlan.Frames.size())
                         ? FPlan.Frames[static_cast<std::size_t>(FFile - 1)]
                         : 0;
    FFileShare = summary.Result == TFileResult::Done ? 1 : FFileShare;
    const double fileShare = FFileShare;
    FFileShare = 0;
    ShowProgress();
    // ShowProgress has just written this gauge and its caption, so the file's end state must be
    // set after it.
    FShow.FrameGauge->SetProgress(static_cast<int>(fileShare * kGaugeSteps));
    const QString name = QFileInfo(path).fileName();
    FShow.FrameGauge->SetCaption(summary.Result == TFileResult::Done
                                     ? QStringLiteral("%1: done, %2 of %3 frames kept")
                                           .arg(name)
                                           .arg(summary.Count(TFrameFate::Kept))
                                           .arg(summary.Frames)
                                 : stopped ? QStringLiteral("%1: stopped").arg(name)
                                           : QStringLiteral("%1: no output").arg(name));
  }
}

void TRunControl::ShowPreview(const TBitmap& crop) {
  FPreview.Take(crop);
  // During a run the image waits for ProcessMessages, or for the end of Run.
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
