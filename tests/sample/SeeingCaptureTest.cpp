// The quality score and the test for a planet cut by the edge, judged on a capture with known
// seeing, cloud and drift: the sample maker's truth says how blurred, dim and whole each planet is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "detection/Centring.h"
#include "sample/SampleVideo.h"
#include "selection/PartialPlanet.h"
#include "selection/Quality.h"
#include "support/RankCorrelation.h"

namespace {

constexpr int kRadius = 100;  // the square's, as the batch run's default
constexpr int kThreshold = 30;
constexpr int kStep = 2;  // the centring's

// What the truth says of a frame and what the checks found in it.
struct TFrameResult {
  std::int32_t Index = 0;
  TSampleVideo::TPlanet Truth;
  bool Whole = false, Lost = false;
  bool Centred = false;
  double Score = 0;
  bool Cut = false;
};

// The frames as the batch run will see them: the centre from the centring, the square around the
// rounded centre, and the part of the square inside the frame.
std::vector<TFrameResult> Examine(const TSampleVideoOptions& options) {
  const TSampleVideo sample(options);
  std::vector<TFrameResult> results;
  TBitmap frame;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(options.Width) * options.Height);
  for (std::int32_t i = 0; i < options.Frames; ++i) {
    sample.RenderFrame(i, frame);
    TFrameResult r;
    r.Index = i;
    r.Truth = sample.PlanetAt(i);
    r.Whole = sample.PlanetWhole(i);
    r.Lost = sample.PlanetLost(i);
    const TPlanetCentre centre = LocatePlanet(frame, kThreshold, false);
    r.Centred = centre.Valid;
    if (r.Centred) {
      for (int y = 0; y < options.Height; ++y)
        for (int x = 0; x < options.Width; ++x)
          grey[static_cast<std::size_t>(y) * options.Width + x] = frame.ScanLine(y)[3 * x + 1];
      const TMonoPlane<std::uint8_t> plane{grey.data(), options.Width, options.Width,
                                           options.Height};
      const int cx = RoundHalfEven(centre.X), cy = RoundHalfEven(centre.Y);
      r.Score = QualityScore(plane, {cx - kRadius, cy - kRadius, 2 * kRadius, 2 * kRadius});
      r.Cut = PlanetCutByEdge(plane, kStep, kThreshold, centre.X, centre.Y);
    }
    results.push_back(r);
  }
  return results;
}

class SeeingCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TSampleVideoOptions options;
    options.Frames = 200;
    options.Seeing = true;
    Frames = new std::vector<TFrameResult>(Examine(options));
  }
  static void TearDownTestSuite() {
    delete Frames;
    Frames = nullptr;
  }

  // The frames with a centre whose planet is whole and visible: those the score must rank.
  static std::vector<TFrameResult> Ranked() {
    std::vector<TFrameResult> ranked;
    for (const TFrameResult& r : *Frames)
      if (r.Centred && r.Whole && !r.Lost) ranked.push_back(r);
    return ranked;
  }

  static inline std::vector<TFrameResult>* Frames = nullptr;
};

// Sharper frames score higher: a blur of 0.5 pixels against one of 3.5 is what separates a frame
// worth stacking from one that is not. Dimming by a thin cloud must not matter; a planet all but
// hidden by a thick one (whose centre the centring finds in the hot pixels) must not be kept for
// the detail that its noise seems to show.
TEST_F(SeeingCapture, TheScoreRanksFramesByTheirBlurAlsoUnderCloud) {
  const std::vector<TFrameResult> ranked = Ranked();
  struct Case {
    const char* frames;
    double darkest, brightest;
    std::size_t atLeast;
  };
  const Case cases[] = {
      {"every whole planet", 0, 2, 150},
      {"the planets dimmed to 30-70 % by cloud", 0.25, 0.75, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::vector<double> sharpness, scores;
    for (const TFrameResult& r : ranked)
      if (r.Truth.Brightness >= c.darkest && r.Truth.Brightness <= c.brightest) {
        sharpness.push_back(-r.Truth.Blur);
        scores.push_back(r.Score);
      }
    ASSERT_GE(scores.size(), c.atLeast);
    EXPECT_GE(SpearmanCorrelation(scores, sharpness), 0.8);
  }

  // The best quarter by score lies among the sharpest two fifths.
  std::vector<double> blurs;
  for (const TFrameResult& r : ranked) blurs.push_back(r.Truth.Blur);
  std::sort(blurs.begin(), blurs.end());
  const double sharpLimit = blurs[blurs.size() * 2 / 5 - 1];
  std::vector<TFrameResult> best = ranked;
  std::sort(best.begin(), best.end(), [](auto& a, auto& b) { return a.Score > b.Score; });
  best.resize(ranked.size() / 4);
  for (const TFrameResult& r : best) EXPECT_LE(r.Truth.Blur, sharpLimit) << "frame " << r.Index;

  int hidden = 0;
  for (const TFrameResult& r : *Frames)
    if (r.Centred && r.Lost) {
      ++hidden;
      EXPECT_LT(r.Score, best.back().Score) << "frame " << r.Index;
    }
  EXPECT_GT(hidden, 0) << "the capture has no hidden planet with a centre to judge";
}

TEST_F(SeeingCapture, EveryPlanetCutByTheEdgeIsFoundAndHardlyAnyWholeOne) {
  int cut = 0, whole = 0, wholeFlagged = 0;
  for (const TFrameResult& r : *Frames) {
    if (!r.Centred) continue;
    SCOPED_TRACE(::testing::Message() << "frame " << r.Index);
    if (r.Whole) {
      ++whole;
      wholeFlagged += r.Cut;
    } else {
      ++cut;
      EXPECT_TRUE(r.Cut);
    }
  }
  EXPECT_GE(cut, 8) << "the drift leaves too few cut planets with a centre to judge";
  EXPECT_LE(wholeFlagged, whole * 2 / 100);
}

}  // namespace
