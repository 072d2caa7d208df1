/*
 * Gathers fates and scores in parallel arrays indexed by frame, then ranks the competing frames in
 * one sort. Decide turns the losers' fates to BelowCut and sets the count kept. KeptFrames sizes
 * its list from that count, so it must follow Decide.
 */
#include "selection/FrameSelection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::int64_t TKeepRule::KeptOf(std::int64_t competing) const {
  if (Frames > 0) return std::min(Frames, competing);
  // Written this way round, a NaN percentage also keeps nothing.
  if (!(Percent > 0)) return 0;
  if (Percent >= 100) return competing;
  // 25 % of 200 is exactly 50 in decimal but may come out a hair above it in binary; the hair must
  // not win a frame.
  const double share = static_cast<double>(competing) * Percent / 100;
  // A part counts whole: 10 % of 25 is 2.5, so 3 stay.
  const auto kept = static_cast<std::int64_t>(std::ceil(share * (1 - 1e-12)));
  return std::clamp<std::int64_t>(kept, 1, competing);
}

void TFrameSelection::Add(TFrameFate fate, double score) {
  FFates.push_back(static_cast<std::uint8_t>(fate));
  FScores.push_back(score);
}

void TFrameSelection::Decide() {
  std::vector<std::int32_t> order;
  for (std::int32_t f = 0; f < Frames(); ++f)
    if (Fate(f) == TFrameFate::Kept) order.push_back(f);
  // A score that is not a number (which the quality score never gives) ranks last.
  const auto better = [this](std::int32_t a, std::int32_t b) {
    // A raw NaN would break the strict ordering std::sort requires.
    const double sa = std::isnan(FScores[a]) ? -INFINITY : FScores[a];
    const double sb = std::isnan(FScores[b]) ? -INFINITY : FScores[b];
    return sa != sb ? sa > sb : a < b;
  };
  std::sort(order.begin(), order.end(), better);
  FRanks.assign(FFates.size(), 0);
  FKept = FRule.KeptOf(static_cast<std::int64_t>(order.size()));
  for (std::size_t k = 0; k < order.size(); ++k) {
    FRanks[order[k]] = static_cast<std::int32_t>(k + 1);
    // With 3 of 5 kept, k = 3 and 4 lose their place but keep ranks 4 and 5.
    if (static_cast<std::int64_t>(k) >= FKept)
      FFates[order[k]] = static_cast<std::uint8_t>(TFrameFate::BelowCut);
  }
  if (FKept < static_cast<std::int64_t>(order.size()))
    FCut = FKept > 0 ? FScores[order[static_cast<std::size_t>(FKept - 1)]] : INFINITY;
}

std::vector<std::int32_t> TFrameSelection::KeptFrames(bool bestFirst) const {
  std::vector<std::int32_t> kept(static_cast<std::size_t>(FKept));
  std::size_t next = 0;
  for (std::int32_t f = 0; f < Frames(); ++f) {
    if (Fate(f) != TFrameFate::Kept) continue;
    // Kept frames hold ranks 1 to FKept without gaps, so each slot is filled once.
    if (bestFirst)
      kept[static_cast<std::size_t>(Rank(f) - 1)] = f;
    else
      kept[next++] = f;
  }
  return kept;
}
