// The planet's own region: what is not a planet never makes one, and its centre is the disk's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detection/PlanetRegion.h"

namespace {

// A grid of 16-bit samples drawn from a few shapes.
struct TGrid {
  int Width = 64, Height = 48;
  std::vector<std::uint16_t> Values;

  explicit TGrid(std::uint16_t sky = 100) : Values(64 * 48, sky) {}
  std::uint16_t& At(int x, int y) { return Values[static_cast<std::size_t>(y) * Width + x]; }
  void Disk(double cx, double cy, double r, std::uint16_t level) {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (std::hypot(x - cx, y - cy) <= r) At(x, y) = level;
  }
  TRegionResult Find(const TRegionSettings& settings, std::vector<std::uint8_t>* mask = nullptr) {
    TPlanetRegions regions;
    return regions.Find(Values.data(), Width, Width, Height, settings, mask);
  }
};

TRegionSettings Above(double above) {
  TRegionSettings settings;
  settings.Sky.Level = 100;
  settings.Above = above;
  return settings;
}

TEST(PlanetRegion, OnlyAPlanetShapedRegionMakesACentre) {
  struct Case {
    std::string Name;
    std::function<void(TGrid&)> Draw;
    bool Found;
    double X, Y;  // the planet's centre when found
  };
  const Case cases[] = {
      {"sky alone", [](TGrid&) {}, false, 0, 0},
      {"hot pixels, single and in pairs",
       [](TGrid& g) {
         g.At(5, 5) = g.At(40, 30) = g.At(41, 30) = g.At(20, 44) = g.At(20, 45) = 4000;
       },
       false, 0, 0},
      {"a hot column and a hot row",
       [](TGrid& g) {
         for (int y = 0; y < g.Height; ++y) g.At(50, y) = 3000;
         for (int x = 0; x < g.Width; ++x) g.At(x, 2) = 3000;
       },
       false, 0, 0},
      {"a disk among hot pixels brighter than it",
       [](TGrid& g) {
         g.Disk(20, 24, 6, 1000);
         g.At(60, 5) = g.At(3, 40) = g.At(44, 44) = 60000;
       },
       true, 20, 24},
      {"a disk with a fainter moon beside it",
       [](TGrid& g) {
         g.Disk(30, 20, 7, 2000);
         g.Disk(50, 38, 2, 1500);
       },
       true, 30, 20},
      {"a disk cut in two by a gap of one sample (a ring's division)",
       [](TGrid& g) {
         g.Disk(32, 24, 8, 2000);
         for (int y = 0; y < g.Height; ++y) g.At(30, y) = 100;
       },
       true, 32 + 30.0 / 182, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGrid grid;
    c.Draw(grid);
    const TRegionResult found = grid.Find(Above(300));
    ASSERT_EQ(found.Found, c.Found);
    if (!c.Found) continue;
    EXPECT_NEAR(found.Planet.X, c.X, 0.02);
    EXPECT_NEAR(found.Planet.Y, c.Y, 0.02);
  }
}

TEST(PlanetRegion, TheSkyPlaneAndTheCeilingKeepTheCentreOnTheDisk) {
  // A sky that rises across the grid by more than the threshold, a disk on it, and a bright spot
  // on the disk's right half.
  TGrid grid;
  TRegionSettings settings = Above(300);
  settings.Sky.SlopeX = 20;
  for (int y = 0; y < grid.Height; ++y)
    for (int x = 0; x < grid.Width; ++x) grid.At(x, y) = static_cast<std::uint16_t>(100 + 20 * x);
  for (int y = 0; y < grid.Height; ++y)
    for (int x = 0; x < grid.Width; ++x) {
      const double d = std::hypot(x - 30, y - 24);
      if (d <= 9) grid.At(x, y) += static_cast<std::uint16_t>(d < 3 ? 1000 : 2000);
      if (std::hypot(x - 35, y - 24) <= 2) grid.At(x, y) += 8000;
    }

  // On a flat sky the sky's rise joins the disk into a region across the grid.
  TRegionSettings flat = settings;
  flat.Sky.SlopeX = 0;
  const TRegionResult onFlat = grid.Find(flat);
  ASSERT_TRUE(onFlat.Found);
  EXPECT_GT(onFlat.Planet.X, 36);

  const TRegionResult weighed = grid.Find(settings);
  ASSERT_TRUE(weighed.Found);
  EXPECT_GT(weighed.Planet.X, 30.5) << "every sample weighed by its light: the spot pulls";

  settings.CeilingShare = 0.5;
  std::vector<std::uint8_t> mask;
  const TRegionResult held = grid.Find(settings, &mask);
  ASSERT_TRUE(held.Found);
  EXPECT_NEAR(held.Planet.X, 30, 0.01);
  EXPECT_NEAR(held.Planet.Y, 24, 0.01);
  ASSERT_EQ(mask.size(), grid.Values.size());
  EXPECT_EQ(mask[24 * 64 + 30], 1);
  EXPECT_EQ(mask[24 * 64 + 45], 0);
  int marked = 0;
  for (std::uint8_t m : mask) marked += m;
  EXPECT_EQ(marked, held.Planet.Area);
}

TEST(PlanetRegion, ColumnsOutsideTheRangeAreNotLookedAt) {
  TGrid grid;
  grid.Disk(4, 24, 5, 2000);
  grid.Disk(40, 24, 3, 2000);
  TRegionSettings settings = Above(300);
  settings.FirstColumn = 10;
  settings.EndColumn = 60;
  const TRegionResult found = grid.Find(settings);
  EXPECT_EQ(found.Regions, 1);
  ASSERT_TRUE(found.Found);
  EXPECT_NEAR(found.Planet.X, 40, 0.01);
}

TEST(PlanetRegion, ADiskIsFoundWhereverItLiesInTheRow) {
  // Rows scanned a vector of samples at a time and the rest one by one: disks in either part,
  // dim ones and ones above half the 16-bit range, on a flat sky and on one rising across the row.
  struct Case {
    std::string Name;
    int Width;
    double X;
    std::uint16_t Level;
    double SlopeX;
  };
  const Case cases[] = {
      {"in the first vector", 40, 4, 1000, 0},
      {"in the samples past the last vector", 37, 34, 50000, 0},
      {"across a vector's end, bright", 40, 16, 65535, 0},
      {"in a row shorter than a vector", 7, 3, 40000, 0},
      {"past the last vector, on a slope", 37, 34, 50000, 7},
      {"in the first vector, on a slope", 40, 4, 1000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int height = 12;
    std::vector<std::uint16_t> grid(static_cast<std::size_t>(c.Width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < c.Width; ++x) {
        const bool in = std::hypot(x - c.X, y - 6.0) <= 2.5;
        grid[static_cast<std::size_t>(y) * c.Width + x] =
            in ? c.Level : static_cast<std::uint16_t>(100 + c.SlopeX * x);
      }
    TRegionSettings settings = Above(300);
    settings.Sky.SlopeX = c.SlopeX;
    TPlanetRegions regions;
    const TRegionResult found = regions.Find(grid.data(), c.Width, c.Width, height, settings);
    ASSERT_TRUE(found.Found);
    EXPECT_EQ(found.Planet.Area, 21);
    // Its brightest light above the sky: at its leftmost column, where the sky is lowest.
    EXPECT_NEAR(found.Planet.Peak, c.Level - 100 - c.SlopeX * (c.X - 2), 1e-9);
    EXPECT_NEAR(found.Planet.X, c.X, 0.02);
  }
}

}  // namespace
