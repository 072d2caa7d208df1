// Which frames of a file go into its output: every frame with a usable centre, or only the sharpest
// of them, the best N or the best P per cent by quality. The batch run tells it each frame's fate
// as the cutter found it and the frame's quality score, in frame order; once every frame is in, it
// ranks the frames that compete for a place and draws the quality cut.
//
// It holds 13 bytes a frame (the score, the fate and the rank) and, while ranking, 4 more: a
// capture far larger than memory costs a few megabytes here.
#pragma once

#include <cstdint>
#include <vector>

#include "selection/FrameVerdict.h"

// How many of the frames that compete are kept: the best Frames when above 0, else the best
// Percent per cent (100 keeps them all; a part of a frame counts as a whole one, so that any
// percentage above 0 keeps a frame).
struct TKeepRule {
  std::int64_t Frames = 0;
  double Percent = 100;

  bool KeepsAll() const { return Frames <= 0 && Percent >= 100; }
  // Of `competing` frames, how many are kept.
  std::int64_t KeptOf(std::int64_t competing) const;
};

class TFrameSelection {
 public:
  explicit TFrameSelection(const TKeepRule& rule) : FRule(rule) {}

  // The next frame's fate as the cutter found it: Kept for a frame that competes for a place,
  // with its score; any other fate drops the frame whatever its score.
  void Add(TFrameFate fate, double score);
  std::int32_t Frames() const { return static_cast<std::int32_t>(FFates.size()); }

  // Ranks the frames that compete, best first (ties go to the earlier frame), and drops those below
  // the cut. Call once, after the last Add.
  void Decide();

  // After Decide: a frame's fate (BelowCut for a competing frame that lost its place) and rank
  // among the frames that competed (1 for the sharpest; 0 for a frame that did not compete).
  TFrameFate Fate(std::int32_t frame) const { return static_cast<TFrameFate>(FFates[frame]); }
  std::int32_t Rank(std::int32_t frame) const { return FRanks.empty() ? 0 : FRanks[frame]; }
  double Score(std::int32_t frame) const { return FScores[frame]; }
  // The lowest score kept when frames were dropped below the cut (infinite when none is kept); NaN
  // when none was dropped.
  double Cut() const { return FCut; }
  std::int64_t Kept() const { return FKept; }
  // The kept frames in frame order, or best first.
  std::vector<std::int32_t> KeptFrames(bool bestFirst) const;

 private:
  TKeepRule FRule;
  std::vector<double> FScores;
  std::vector<std::uint8_t> FFates;
  std::vector<std::int32_t> FRanks;
  double FCut = NAN;
  std::int64_t FKept = 0;
};
