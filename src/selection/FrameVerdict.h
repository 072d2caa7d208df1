// What the batch run made of one frame: whether it was kept or why it was dropped, where the
// planet was and how sharp the frame is. One per frame, in frame order; the per-frame report and
// the window's quality graph are made from these.
#pragma once

#include <cmath>
#include <cstdint>

enum class TFrameFate {
  Kept,
  Unreadable,  // the reader refused the frame
  NoCentre,    // nothing above the threshold
  NearEdge,    // the centre lies too near the frame's edge
  Partial,     // the planet runs over the frame's edge (when incomplete planets are dropped)
  BelowCut,    // sharp enough to keep, but not among the best asked for
};

// The word a report uses for a fate: "kept", "unreadable", "no-centre", "near-edge", "partial",
// "below-cut".
inline const char* FrameFateName(TFrameFate fate) {
  switch (fate) {
    case TFrameFate::Kept:
      return "kept";
    case TFrameFate::Unreadable:
      return "unreadable";
    case TFrameFate::NoCentre:
      return "no-centre";
    case TFrameFate::NearEdge:
      return "near-edge";
    case TFrameFate::Partial:
      return "partial";
    case TFrameFate::BelowCut:
      return "below-cut";
  }
  return "unknown";
}

struct TFrameVerdict {
  std::int32_t Index = 0;
  TFrameFate Fate = TFrameFate::Unreadable;
  double CentreX = NAN;  // the unrounded centre, also when too near the edge; NaN without one
  double CentreY = NAN;
  std::int32_t Left = 0;  // the square's top-left corner in the frame, when its square was cut
  std::int32_t Top = 0;   // (Kept, Partial, BelowCut)
  double Quality = NAN;   // the quality score of the square; NaN when not cut or not scored
  // The place among the frames that competed for the output (1 for the sharpest); 0 for a frame
  // that did not compete, and before the frames are ranked.
  std::int32_t Rank = 0;
};
