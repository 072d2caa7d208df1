// TQualityRecord: what a batch run told of the frames of one file, kept for its quality graph
// after the run has moved on to the next file.
#pragma once

#include <QString>
#include <cmath>
#include <vector>

#include "selection/FrameVerdict.h"

struct TQualityRecord {
  QString File;
  int Frames = 0;  // as the run announced them; verdicts may still be missing for some
  // By frame index; Told says which entries hold a verdict yet.
  std::vector<TFrameVerdict> Verdicts;
  std::vector<bool> Told;
  double Cut = NAN;      // the quality a frame needs to be kept; NaN when every frame is kept
  bool Stopped = false;  // the run stopped in this file: it has no output
  // The frames are being scored and the cut is not known yet: no frame is known to be kept.
  bool Pending = false;

  // Takes a verdict, replacing an earlier one of the same frame (a frame below the cut is told
  // again once the ranking is done). Verdicts with a negative index are ignored.
  void Judge(const TFrameVerdict& verdict) {
    if (verdict.Index < 0) return;
    const auto index = static_cast<std::size_t>(verdict.Index);
    if (index >= Verdicts.size()) {
      Verdicts.resize(index + 1);
      Told.resize(index + 1, false);
    }
    Verdicts[index] = verdict;
    Told[index] = true;
  }

  int Count(TFrameFate fate) const {
    int count = 0;
    for (std::size_t i = 0; i < Verdicts.size(); ++i)
      if (Told[i] && Verdicts[i].Fate == fate) ++count;
    return count;
  }
};
