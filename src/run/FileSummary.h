// How one file of a batch run ended: what a front end tells scripts and batch engines about it
// (vorlisk-cli --json prints it as one line).
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

struct TFileSummary {
  std::string Source;
  TFileResult Result = TFileResult::Failed;
  std::string Output;   // the video written, under its final name; empty when none was
  std::string Report;   // the per-frame report written; empty when none was
  std::string Problem;  // why the file failed
  std::int64_t Frames = 0;
  // Frames by fate, indexed by TFrameFate: kept and dropped for each reason. Complete only when
  // every frame was judged (not for a failed file).
  std::array<std::int64_t, kFrameFates> Fates{};
  double Seconds = 0;

  std::int64_t Count(TFrameFate fate) const { return Fates[static_cast<std::size_t>(fate)]; }
};
