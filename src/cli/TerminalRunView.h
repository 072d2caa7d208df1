// The run view of vorlisk-cli: the settings come from the command line, log lines go to standard
// output as they come (oldest first), messages to standard error, and on a terminal a progress
// line on standard error shows the file, the frame, the speed and the time left. With JSON, the
// log goes to standard error too, and standard output gets a line of JSON per file.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"
#include "platform/Bitmap.h"
#include "run/RunView.h"

// A file's summary as one line of JSON, without its line end: {"source": ..., "result": "done",
// "output": ..., "report": ..., "frames": N, "kept": N, "dropped": {"unreadable": N, "no-centre":
// N, "near-edge": N, "partial": N, "below-cut": N}, "seconds": S, "problem": ...}; output, report
// and problem are null when there is none. When anything was measured on the capture, also
// "settings": {"threshold": N, "of": N, "sky": N, "noise": N, "radius": N, "measured": [...]}.
std::string FileSummaryJson(const TFileSummary& summary);

struct TTerminalSettings {
  std::vector<std::string> Files;
  int RadiusPosition = 25;
  int ThresholdPosition = 30;
  int LevelsPosition = 100;
  bool Automatic = false;  // radius and threshold measured on each capture
  bool Y800 = false;
  bool Ser = false;
  TImageFormat Images = TImageFormat::None;
  bool ThreePixel = false;
  bool Quiet = false;  // only lines about problems, on standard error
  // A line of JSON per file on standard output (FileSummaryJson), the log on standard error.
  bool Json = false;
  bool Progress = false;  // draw the progress line (standard error is a terminal)
};

class TTerminalRunView final : public TRunView {
 public:
  TTerminalRunView(TTerminalSettings settings, std::ostream& out, std::ostream& err);
  ~TTerminalRunView() override;

  // Asked once per frame whether the user wants to stop (an interrupt arrived).
  std::function<bool()> StopWanted;
  // Called when the user wants to stop.
  std::function<void()> OnStop;
  // The reader's reason for refusing the file it was last given, printed with a refusal.
  std::function<std::string()> RefusalReason;
  // Why the file just processed gave no usable frame, printed with that line.
  std::function<std::string()> NoFramesReason;

  bool HasPreview() const { return FHasPreview; }
  const TBitmap& Preview() const { return FPreview; }
  // Prints a problem on standard error, above the progress line.
  void Problem(const std::string& text);

  std::vector<std::string> SelectedFiles() override;
  std::string CurrentFile() override { return FCurrentFile; }
  void SetCurrentFile(const std::string& path) override;
  int RadiusPosition() override { return FSettings.RadiusPosition; }
  int ThresholdPosition() override { return FSettings.ThresholdPosition; }
  int LevelsPosition() override { return FSettings.LevelsPosition; }
  bool AutomaticRadius() override { return FSettings.Automatic; }
  bool AutomaticThreshold() override { return FSettings.Automatic; }
  bool Y800Checked() override { return FSettings.Y800; }
  bool SerChecked() override { return FSettings.Ser; }
  TImageFormat ImagesChecked() override { return FSettings.Images; }
  bool CheckBox2Checked() override { return FSettings.ThreePixel; }
  void SetStatus(const std::string&) override {}  // every status line is also a log line
  void AddLogLine(const std::string& text) override;
  void SetFileProgress(int) override {}
  int FileProgressMax() override { return 100; }
  void SetFrameMax(int value) override;
  void SetFrameProgress(int value) override;
  int FrameProgressMax() override { return FProgress.FrameMax; }
  void SetPreviewSize(int) override {}
  void ShowPreview(const TBitmap& crop) override;
  void EnableControls(bool) override {}
  void StopPreviewTimer() override {}
  void Repaint() override {}
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override { Problem(text); }
  void FileDone(const TFileSummary& summary) override;

 private:
  using TClock = std::chrono::steady_clock;
  void ClearProgress();
  void DrawProgress(bool force);

  TTerminalSettings FSettings;
  std::ostream& FOut;
  std::ostream& FErr;
  std::string FCurrentFile;
  TProgress FProgress;
  TClock::time_point FFileStart{};
  TClock::time_point FLastDraw{};
  bool FProgressShown = false;
  bool FStopAnnounced = false;
  bool FHasPreview = false;
  TBitmap FPreview;
};
