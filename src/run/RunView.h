// What the batch run and the preview need of a front end (the window or the terminal).
#pragma once

#include <string>
#include <vector>

#include "formats/OutputImage.h"
#include "platform/Bitmap.h"
#include "run/FileSummary.h"
#include "selection/FrameVerdict.h"

// What the batch run does with the current file: the first of two passes cuts and scores every
// frame; writing cuts the frames to keep (in one pass, every frame as it is scored).
enum class TFilePhase { Scoring, Writing };

class TRunView {
 public:
  virtual ~TRunView() = default;

  virtual std::vector<std::string> SelectedFiles() = 0;
  virtual std::string CurrentFile() = 0;
  virtual void SetCurrentFile(const std::string& path) = 0;
  virtual int RadiusPosition() = 0;     // radius slider, 10 to 50; the radius is 4 × position
  virtual int ThresholdPosition() = 0;  // 0 to 255
  // The radius and the threshold measured on each capture instead of taken from the positions
  // above (the window's "Automatic"); each on its own.
  virtual bool AutomaticRadius() { return false; }
  virtual bool AutomaticThreshold() { return false; }
  virtual int LevelsPosition() = 0;  // 0 to 500; the levels factor is position / 100
  virtual bool Y800Checked() = 0;
  // SER output instead of either AVI (the window has no control for it yet).
  virtual bool SerChecked() { return false; }
  // A folder of images instead of a video, in this format (the window has no control for it yet);
  // TImageFormat::None for a video.
  virtual TImageFormat ImagesChecked() { return TImageFormat::None; }
  virtual bool CheckBox2Checked() = 0;  // three-pixel averaging and the fixed 640 × 480 RGB size
  virtual void SetStatus(const std::string& text) = 0;
  virtual void AddLogLine(const std::string& text) = 0;  // newest line first in a list
  virtual void SetFileProgress(int value) = 0;
  virtual int FileProgressMax() = 0;
  virtual void SetFrameMax(int value) = 0;
  virtual void SetFrameProgress(int value) = 0;
  virtual int FrameProgressMax() = 0;
  virtual void SetPreviewSize(int side) = 0;
  virtual void ShowPreview(const TBitmap& crop) = 0;
  virtual void EnableControls(bool enabled) = 0;
  virtual void StopPreviewTimer() = 0;
  virtual void Repaint() = 0;
  virtual void ProcessMessages() = 0;
  virtual void ShowMessage(const std::string& text) = 0;

  // What became of each frame of the file being processed, in frame order, as soon as it is cut
  // (Rank 0 then; Quality NaN when the run scores no frame: see TCropSession::ScoreFrames). A
  // frame that competed for a place but fell below the quality cut is told again, with its rank,
  // once the frames are ranked; before that it is told as Kept. The quality a frame needs to be
  // kept is told once the frames are ranked, before the kept ones are written; NaN when every
  // frame that competed is kept. Front ends that draw no graph ignore both.
  virtual void FrameJudged(const TFrameVerdict& /*verdict*/) {}
  virtual void QualityCut(double /*score*/) {}
  // The current file's phase, told as it starts; the frame gauge then counts that phase's frames.
  virtual void FilePhase(TFilePhase /*phase*/) {}
  // How a file of the batch run ended, once it has (also for a missing file).
  virtual void FileDone(const TFileSummary& /*summary*/) {}
};
