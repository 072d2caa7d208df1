// A run view for tests: answers from scripted values and records every call in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/RunView.h"

class RecordingRunView : public TRunView {
 public:
  // Scripted answers (the window's start-up values by default).
  std::vector<std::string> Files;
  std::string Current;
  int Radius = 25;
  int Threshold = 30;
  int Levels = 100;
  bool Y800 = false;
  bool Ser = false;  // asked without a record: the window has no such control, so no call to check
  TImageFormat Images = TImageFormat::None;  // asked without a record, as Ser
  bool CheckBox2 = false;
  int FileMax = 100;
  // Runs inside every ProcessMessages (to stop a run, change a check box, ...).
  std::function<void()> OnProcessMessages;

  // What was recorded.
  std::vector<std::string> Calls;     // "Name" or "Name(argument)", every call in order
  std::vector<std::string> Log;       // AddLogLine texts, oldest first
  std::vector<std::string> Messages;  // ShowMessage texts
  std::string Status;
  int FrameMax = 0;
  int FrameProgress = 0;
  int FileProgress = 0;
  int PreviewCount = 0;
  int ProcessMessagesCount = 0;  // not in Calls: once per frame and crop, it would drown the rest
  TBitmap LastPreview;
  bool ControlsEnabled = true;
  // Not in Calls (one per frame): what the run told of frames and files, in order.
  std::vector<TFrameVerdict> Verdicts;
  std::vector<double> Cuts;
  std::vector<TFileSummary> Summaries;

  // The calls named `name`, with their arguments.
  std::vector<std::string> CallsNamed(const std::string& name) const;

  std::vector<std::string> SelectedFiles() override;
  std::string CurrentFile() override;
  void SetCurrentFile(const std::string& path) override;
  int RadiusPosition() override;
  int ThresholdPosition() override;
  int LevelsPosition() override;
  bool Y800Checked() override;
  bool SerChecked() override { return Ser; }
  TImageFormat ImagesChecked() override { return Images; }
  bool CheckBox2Checked() override;
  void SetStatus(const std::string& text) override;
  void AddLogLine(const std::string& text) override;
  void SetFileProgress(int value) override;
  int FileProgressMax() override;
  void SetFrameMax(int value) override;
  void SetFrameProgress(int value) override;
  int FrameProgressMax() override;
  void SetPreviewSize(int side) override;
  void ShowPreview(const TBitmap& crop) override;
  void EnableControls(bool enabled) override;
  void StopPreviewTimer() override;
  void Repaint() override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;
  void FrameJudged(const TFrameVerdict& verdict) override { Verdicts.push_back(verdict); }
  void QualityCut(double score) override { Cuts.push_back(score); }
  void FileDone(const TFileSummary& summary) override { Summaries.push_back(summary); }

 private:
  void Record(const std::string& name, const std::string& argument = {});
};
