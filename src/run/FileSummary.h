// How one file of a batch run ended: what a front end tells scripts and batch engines about it
// (vorlisk-cli --json prints it as one line).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "selection/FrameVerdict.h"

enum class TFileResult {
  Done,            // output written
  NoUsableFrames,  // no frame kept: no output
  Failed,          // refused by the reader, or failed while processed (stopped included)
  Missing,         // no such file
};

// The word for a result: "done", "no-usable-frames", "failed", "missing".
inline const char* FileResultName(TFileResult result) {
  switch (result) {
    case TFileResult::Done:
      return "done";
    case TFileResult::NoUsableFrames:
      return "no-usable-frames";
    case TFileResult::Failed:
      return "failed";
    case TFileResult::Missing:
      return "missing";
  }
  return "unknown";
}

inline constexpr std::size_t kFrameFates = 6;

// The threshold and radius a file was processed with, when either was measured on it.
struct TSettingsUsed {
  bool ThresholdMeasured = false;
  bool RadiusMeasured = false;
  int Threshold = 0;  // in the capture's units when measured, else on the 8-bit view
  int FullScale = 255;
  double Sky = 0, Noise = 0;  // when the threshold was measured
  int Radius = 0;

  bool Measured() const { return ThresholdMeasured || RadiusMeasured; }
};

// The settings as the log tells them: "threshold 412 of 4095 (sky 180, noise 21), radius 344,
// measured" when both were measured, else the measured one marked so.
std::string SettingsLine(const TSettingsUsed& settings);

struct TFileSummary {
  std::string Source;
  TFileResult Result = TFileResult::Failed;
  std::string Output;   // the video written, under its final name; empty when none was
  std::string Report;   // the per-frame report written; empty when none was
  std::string Problem;  // why the file failed, or why it gave no usable frame
  // What could not be trusted in the capture and what was done instead (the reader's notes, the
  // samples clipped): said in the log too.
  std::vector<std::string> Notes;
  std::int64_t ClippedSamples = 0;  // of the frames written, beyond the depth the output declares
  std::int64_t Frames = 0;
  // Frames by fate, indexed by TFrameFate: kept and dropped for each reason. Complete only when
  // every frame was judged (not for a failed file, which keeps none: its output is gone).
  std::array<std::int64_t, kFrameFates> Fates{};
  double Seconds = 0;
  TSettingsUsed Settings;  // what was measured, if anything

  std::int64_t Count(TFrameFate fate) const { return Fates[static_cast<std::size_t>(fate)]; }
};
