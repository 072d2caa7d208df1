// TRunControl: the window's part of the run view that drives the batch run and shows what the run
// tells while it goes on: the current file, the gauges, the status line, the failures in the log,
// the preview and the quality graph of each file. The preview, the gauges and the graph are drawn
// at most about 30 times a second, however fast the frames come. The window that derives from it
// answers the rest of the run view from its controls.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "PreviewImage.h"
#include "UpdateThrottle.h"
#include "run/RunView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStatusBar;
class QWidget;
class TCropSession;
class TFileList;
class TGauge;
class TQualityGraphPanel;

// The window's controls that show a run.
struct TRunDisplays {
  QWidget* Window = nullptr;
  QLineEdit* CurrentFile = nullptr;  // hidden; names the file the session works on
  TGauge* FileGauge = nullptr;
  TGauge* FrameGauge = nullptr;
  QStatusBar* Status = nullptr;
  QListWidget* Log = nullptr;  // newest line first
  QCheckBox* FailuresOnly = nullptr;
  QLabel* Preview = nullptr;
  TQualityGraphPanel* Graphs = nullptr;
  TFileList* Files = nullptr;
};

// What the window knows of a batch run before it starts: each file's frame count (0 when it could
// not be read) and the share of frames a keep-best rule is expected to keep.
struct TBatchPlan {
  std::vector<qint64> Frames;
  double KeepShare = 1;
};

class TRunControl : public TRunView {
 public:
  bool Running() const { return FSession != nullptr; }

  void SetCurrentFile(const std::string& path) override;
  void SetStatus(const std::string& text) override;
  void AddLogLine(const std::string& text) override;
  void SetFileProgress(int value) override;
  int FileProgressMax() override;
  void SetFrameMax(int value) override;
  void SetFrameProgress(int value) override;
  int FrameProgressMax() override;
  // Drawn at once between runs; during a run at the next turn of the throttle.
  void ShowPreview(const TBitmap& crop) override;
  // Called after every frame: the pending events, and with them the drawing of the gauges, are
  // handled only when the throttle says so.
  void ProcessMessages() override;
  void FrameJudged(const TFrameVerdict& verdict) override;
  void QualityCut(double score) override;
  void FilePhase(TFilePhase phase) override;
  void FileDone(const TFileSummary& summary) override;

 protected:
  // The controls that show the run, once the window has made them.
  void ShowRunOn(const TRunDisplays& displays) { FShow = displays; }

  // Runs `batchRun`, the batch run of `session` over `files` files, and returns its result:
  // false when the run failed. Afterwards the status line sums up what was not done, the graphs
  // of the run's files can be chosen, and the last crop and gauge values are drawn.
  bool Run(TCropSession& session, const TBatchPlan& plan, const std::function<bool()>& batchRun);
  // Ends the batch run after the frame being cut; the session removes the unfinished output.
  void Stop();

 private:
  TRunDisplays FShow;
  TCropSession* FSession = nullptr;  // the session whose batch run goes on
  TUpdateThrottle FViewUpdates;
  TPreviewImage FPreview;

  void ShowProgress();

  // The gauges of the run: the batch over every file's frames, the current file over its phases.
  TBatchPlan FPlan;
  qint64 FTotalFrames = 0;
  qint64 FFramesBefore = 0;  // of the files finished
  int FFile = 0;             // the current file, 1 on
  TFilePhase FPhase = TFilePhase::Scoring;
  bool FPhaseKnown = false;
  bool FTwoPasses = false;
  qint64 FPhaseFrames = 0;   // frames the current phase goes through
  qint64 FPhaseDone = 0;     // of them
  qint64 FScoredFrames = 0;  // of a two-pass file, in its first pass
  double FFileShare = 0;     // of the current file done, 0 to 1, never going back
  bool FStopAsked = false;
  QString FLastFailure;  // "name: reason" of the run's last failed file
  int FFailures = 0;
};
