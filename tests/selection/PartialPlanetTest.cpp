#include "selection/PartialPlanet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "detection/Centring.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kRadius = 50;
constexpr int kThreshold = 30;

struct TDisk {
  double X, Y, Radius;
  std::uint8_t Value;
};
struct TPixel {
  int X, Y;
};

// A dark frame with the disks drawn (a pixel belongs to a disk when its centre does), then the hot
// pixels.
struct TFrame {
  std::vector<std::uint8_t> Samples = std::vector<std::uint8_t>(kWidth * kHeight, 5);

  TFrame& Disk(const TDisk& d) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (std::hypot(x - d.X, y - d.Y) <= d.Radius) Samples[y * kWidth + x] = d.Value;
    return *this;
  }
  TFrame& Hot(const std::vector<TPixel>& pixels) {
    for (const TPixel& p : pixels) Samples[p.Y * kWidth + p.X] = 255;
    return *this;
  }
  TMonoPlane<std::uint8_t> Plane() const { return {Samples.data(), kWidth, kWidth, kHeight}; }

  // The centring's centre, as the batch run gives it.
  TPlanetCentre Centre() const {
    TFrameView view;
    view.Base = Samples.data();
    view.Stride = kWidth;
    view.Width = kWidth;
    view.Height = kHeight;
    view.PixelBytes = 1;
    return LocatePlanet(view, kThreshold, false);
  }
};

// A planet whose limb lies `cut` pixels beyond the frame's edge (negative: inside it).
TDisk LeftCut(double cut) {
  return {kRadius - 0.5 - cut, 120, kRadius, 150};
}
TDisk RightCut(double cut) {
  return {kWidth - 0.5 - kRadius + cut, 120, kRadius, 150};
}
TDisk TopCut(double cut) {
  return {160, kRadius - 0.5 - cut, kRadius, 150};
}
TDisk BottomCut(double cut) {
  return {160, kHeight - 0.5 - kRadius + cut, kRadius, 150};
}
const TDisk kMiddle{160, 120, kRadius, 150};

// Hot pixels on every edge, alone or side by side, as sensors have them.
const std::vector<TPixel> kEdgeHotPixels = {
    {17, 0},  {200, 0}, {201, 0},        {90, kHeight - 1}, {91, kHeight - 1}, {0, 33},
    {0, 180}, {0, 181}, {kWidth - 1, 9}, {kWidth - 1, 150}, {kWidth - 1, 152}, {0, 0}};

}  // namespace

TEST(PartialPlanet, APlanetTouchingAnEdgeIsFoundAndNothingElse) {
  std::vector<TPixel> hotColumn;
  for (int y = 0; y < kHeight; ++y) hotColumn.push_back({0, y});
  struct Case {
    const char* name;
    TFrame frame;
    int step;
    bool cut;
  };
  const Case cases[] = {
      {"whole, in the middle", TFrame().Disk(kMiddle), 2, false},
      {"whole, 3 pixels inside the left edge", TFrame().Disk(LeftCut(-3)), 2, false},
      {"whole, 3 pixels inside the right edge", TFrame().Disk(RightCut(-3)), 2, false},
      {"whole, 3 pixels inside the top edge", TFrame().Disk(TopCut(-3)), 2, false},
      {"whole, 3 pixels inside the bottom edge", TFrame().Disk(BottomCut(-3)), 2, false},
      {"cut 12 pixels by the left edge", TFrame().Disk(LeftCut(12)), 2, true},
      {"cut 12 pixels by the right edge", TFrame().Disk(RightCut(12)), 2, true},
      {"cut 12 pixels by the top edge", TFrame().Disk(TopCut(12)), 2, true},
      {"cut 12 pixels by the bottom edge", TFrame().Disk(BottomCut(12)), 2, true},
      {"touching the right edge", TFrame().Disk(RightCut(0)), 2, true},
      {"touching the bottom edge, every third pixel", TFrame().Disk(BottomCut(0)), 3, true},
      {"cut by the left edge, every pixel", TFrame().Disk(LeftCut(5)), 1, true},
      {"in the bottom right corner", TFrame().Disk({kWidth - 20, kHeight - 20, kRadius, 150}), 2,
       true},
      {"whole, with hot pixels on every edge", TFrame().Disk(kMiddle).Hot(kEdgeHotPixels), 2,
       false},
      {"whole, with hot pixels on every edge, every pixel",
       TFrame().Disk(kMiddle).Hot(kEdgeHotPixels), 1, false},
      {"whole, 3 pixels inside the right edge, a hot pixel on the edge beside it",
       TFrame().Disk(RightCut(-3)).Hot({{kWidth - 1, 120}}), 2, false},
      {"whole, with a hot column on the left edge", TFrame().Disk(kMiddle).Hot(hotColumn), 2,
       false},
      {"whole, with a moon on the left edge", TFrame().Disk(kMiddle).Disk({3, 110, 6, 200}), 2,
       false},
      {"whole near the top edge, with a moon on it",
       TFrame().Disk(TopCut(-4)).Disk({230, 2, 7, 200}), 2, false},
      {"cut by the right edge, with hot pixels on it",
       TFrame().Disk(RightCut(8)).Hot(kEdgeHotPixels), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPlanetCentre centre = c.frame.Centre();
    EXPECT_EQ(PlanetCutByEdge(c.frame.Plane(), c.step, kThreshold, centre.X, centre.Y), c.cut);
  }
}

// A planet whose parts between the edge and the centre dip below the threshold (dark belts,
// Saturn's rings) is still one planet; a long dark stretch is sky.
TEST(PartialPlanet, TheWayToTheCentreMayCrossShortDarkStretches) {
  struct Case {
    const char* name;
    double gapFrom, gapTo;  // a dark ring around the centre, in pixels from it
    bool cut;
  };
  const Case cases[] = {
      {"a dark belt of 6 pixels", 20, 26, true},
      {"a dark belt of 10 pixels", 30, 40, true},
      {"a dark gap over half the way", 8, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDisk planet = RightCut(10);
    TFrame frame;
    frame.Disk(planet)
        .Disk({planet.X, planet.Y, c.gapTo, 5})
        .Disk({planet.X, planet.Y, c.gapFrom, 150});
    EXPECT_EQ(PlanetCutByEdge(frame.Plane(), 2, kThreshold, planet.X, planet.Y), c.cut);
  }
}

TEST(PartialPlanet, OddFramesAndCentresGiveNoCut) {
  const TFrame frame = TFrame().Disk(RightCut(10));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(PlanetCutByEdge({}, 2, kThreshold, 10, 10));
  EXPECT_FALSE(PlanetCutByEdge(frame.Plane(), 2, kThreshold, nan, 120));
  EXPECT_FALSE(PlanetCutByEdge(frame.Plane(), 2, 255, 300, 120));  // nothing above 255
  // A step below 1 counts as 1; a centre outside the frame is taken to its edge.
  EXPECT_TRUE(PlanetCutByEdge(frame.Plane(), 0, kThreshold, 300, 120));
  EXPECT_TRUE(PlanetCutByEdge(frame.Plane(), -5, kThreshold, 1e9, 120));
  // A step longer than the frame looks at the first pixel of each edge.
  EXPECT_FALSE(
      PlanetCutByEdge(frame.Plane(), std::numeric_limits<int>::max(), kThreshold, 300, 120));
  // A tiny frame: every pixel is on an edge.
  const std::vector<std::uint8_t> tiny(3 * 2, 200);
  EXPECT_TRUE(PlanetCutByEdge({tiny.data(), 3, 3, 2}, 1, kThreshold, 1, 1));
}
