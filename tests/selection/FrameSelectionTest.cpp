/*
 * Checks how many frames a keep rule lets through and which frames a selection then keeps. KeptOf
 * turns a count or a percentage into a number of frames. TFrameSelection takes a fate and a score
 * for each frame in order, and Decide ranks the competing ones and applies the rule, so the
 * results are read after it.
 */
#include "selection/FrameSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(KeepRule, HowManyOfTheCompetingFramesAreKept) {
  struct Case {
    const char* name;
    std::int64_t frames;
    double percent;
    std::int64_t competing, kept;
  };
  // A percentage rounds up: 25 % of 10 is 2.5 and keeps 3. The 1.1 % row shows the limit of that:
  // 3000 x 1.1 / 100 comes out just above 33 in binary, and a bare ceiling would give 34.
  const Case cases[] = {
      {"no rule keeps all", 0, 100, 10, 10},
      {"the best three", 3, 100, 10, 3},
      {"more asked for than there are", 20, 100, 10, 10},
      {"a count wins over a percentage", 4, 50, 10, 4},
      {"a quarter of 200", 0, 25, 200, 50},
      {"a quarter of 10: the part frame counts", 0, 25, 10, 3},
      {"1.1 % of 3000, a hair above 33 in binary", 0, 1.1, 3000, 33},
      {"a tiny share keeps one frame", 0, 0.001, 10, 1},
      {"nothing competes", 0, 25, 0, 0},
      {"no share keeps none", 0, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TKeepRule({c.frames, c.percent}).KeptOf(c.competing), c.kept);
  }
}

// Six frames: four compete, two were dropped by the cutter. Scores chosen so that frames 1 and 4
// tie.
TFrameSelection Decided(const TKeepRule& rule) {
  TFrameSelection s(rule);
  s.Add(TFrameFate::Kept, 0.2);
  s.Add(TFrameFate::Kept, 0.5);
  s.Add(TFrameFate::NoCentre, NAN);
  s.Add(TFrameFate::Partial, 0.9);  // a cut planet's edge looks sharp: it must not compete
  s.Add(TFrameFate::Kept, 0.5);
  s.Add(TFrameFate::Kept, 0.7);
  s.Decide();
  return s;
}

TEST(FrameSelection, RanksTheCompetingFramesAndDropsThoseBelowTheCut) {
  using F = TFrameFate;
  struct Case {
    const char* name;
    TKeepRule rule;
    std::vector<F> fates;
    std::vector<std::int32_t> timeOrder, bestFirst;
    double cut;
  };
  // Half of four competing frames is two, so the second and third rows agree. Their cut is the
  // last kept score, 0.5; frame 4 has that score too and yet is dropped, so a fate cannot be told
  // from the cut alone.
  const Case cases[] = {
      {"all kept",
       {},
       {F::Kept, F::Kept, F::NoCentre, F::Partial, F::Kept, F::Kept},
       {0, 1, 4, 5},
       {5, 1, 4, 0},
       NAN},
      {"the best two: of the tie the earlier frame wins",
       {2, 100},
       {F::BelowCut, F::Kept, F::NoCentre, F::Partial, F::BelowCut, F::Kept},
       {1, 5},
       {5, 1},
       0.5},
      {"half",
       {0, 50},
       {F::BelowCut, F::Kept, F::NoCentre, F::Partial, F::BelowCut, F::Kept},
       {1, 5},
       {5, 1},
       0.5},
      {"none",
       {0, 0},
       {F::BelowCut, F::BelowCut, F::NoCentre, F::Partial, F::BelowCut, F::BelowCut},
       {},
       {},
       INFINITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFrameSelection s = Decided(c.rule);
    for (std::int32_t f = 0; f < s.Frames(); ++f) EXPECT_EQ(s.Fate(f), c.fates[f]) << "frame " << f;
    EXPECT_EQ(s.KeptFrames(false), c.timeOrder);
    EXPECT_EQ(s.KeptFrames(true), c.bestFirst);
    EXPECT_EQ(s.Kept(), static_cast<std::int64_t>(c.timeOrder.size()));
    // NaN equals nothing, itself included, so it needs its own check.
    if (std::isnan(c.cut))
      EXPECT_TRUE(std::isnan(s.Cut()));
    else
      EXPECT_EQ(s.Cut(), c.cut);
    // Ranks do not depend on the cut: frame 5 first, the tie in frame order, none for the frames
    // that did not compete.
    const std::vector<std::int32_t> ranks = {4, 2, 0, 0, 3, 1};
    for (std::int32_t f = 0; f < s.Frames(); ++f) EXPECT_EQ(s.Rank(f), ranks[f]) << "frame " << f;
  }
}

}  // namespace
