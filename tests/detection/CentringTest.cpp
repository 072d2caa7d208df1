/*
 * Pins the arithmetic that turns a frame into a planet's centre, and the two roundings tested
 * beside it. The rounding tests run plain tables of values. The LocatePlanet tests build small
 * synthetic frames from a fill and a few green values, so that each expected centre can be worked
 * out by hand. A centre is the weighted mean position of the sampled pixels above the threshold,
 * and its distance from the frame's edges then decides whether it is valid. The tests share no
 * state and can run in any order.
 */
#include "detection/Centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "square/CropPixels.h"
#include "support/GreenFrames.h"

// Ties are what tell this rounding from the usual one: 200.5 goes down to 200 while 201.5 goes up
// to 202. Values beyond the 32-bit range stop at its ends and NaN gives 0, so a caller gets a
// defined integer for these inputs too.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const struct {
    double Value;
    std::int32_t Expected;
  } cases[] = {
      {200.5, 200},
      {201.5, 202},
      {100.5, 100},
      {0.5, 0},
      {-0.5, 0},
      {-1.5, -2},
      {2.4999999, 2},
      {2.5000001, 3},
      {-2.6, -3},
      {1e300, std::numeric_limits<std::int32_t>::max()},
      {-1e300, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(RoundHalfEven(c.Value), c.Expected);
  }
}

// Rounding comes with the clamp at both ends: 254.5 is a tie and goes to the even 254, 254.51 goes
// to 255, and 255.5, whose even neighbour is 256, must stop at 255 and not wrap to 0. Negative
// values give 0.
TEST(ClampToByte, RoundsHalfToEvenAndClampsAbove255) {
  const struct {
    float Value;
    int Expected;
  } cases[] = {
      {0.0f, 0},     {0.5f, 0},     {1.5f, 2},     {2.5f, 2},      {254.5f, 254}, {254.51f, 255},
      {255.0f, 255}, {255.4f, 255}, {255.5f, 255}, {1275.0f, 255}, {-3.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(ClampToByte(c.Value), c.Expected);
  }
}

// The cases fix the sampling grid: even columns from 2 up to Width - 5 and even rows from 0 up to
// Height - 1. On 640 x 480 that is columns 2 to 634 and rows 0 to 478, so a uniformly bright frame
// centres on (318, 239), not on the frame's own middle.
TEST(LocatePlanet, CentroidOfSampledGreenValuesAboveTheThreshold) {
  const struct {
    std::string Name;
    int Width = 640, Height = 480;
    // Each entry is column, row and green value. The value is also the weight: 200 at column 100
    // and 100 at column 202 give (20000 + 20200) / 300 = 134. With the threshold of 30 subtracted
    // from the weights it would be 129.75.
    std::vector<TGreen> Greens = {};
    std::int32_t Threshold = 30;
    // Averages each sampled pixel with its left and right neighbours before the threshold is
    // applied. With the 1 added before the integer division, 10, 11, 11 gives 33 / 3 = 11, while
    // 10, 10, 11 gives 32 / 3 = 10. Paired thresholds, one below the average and one equal to it,
    // pin the exact result.
    bool ThreePixel = false;
    // False for two reasons: no sample passed the threshold, or the centre lies outside 40 to
    // Width - 41 across or 40 to Height - 41 down. On 640 x 480 the last accepted centre is (599,
    // 439).
    bool Valid;
    // Compared for invalid centres too. Without a passing sample both are 0, but a centre refused
    // for its margin keeps its computed position: weights 1 at column 38 and 199 at column 40 give
    // 7998 / 200 = 39.99, which rounding before the margin check would have let through as 40.
    double X, Y;
    std::uint8_t Fill = 0;
  } cases[] = {
      {.Name = "a single bright sample is the centre",
       .Greens = {{300, 200, 31}},
       .Valid = true,
       .X = 300,
       .Y = 200},
      {.Name = "a value equal to the threshold does not count",
       .Greens = {{300, 200, 30}},
       .Valid = false,
       .X = 0,
       .Y = 0},
      {.Name = "every value at the threshold gives no centre",
       .Valid = false,
       .X = 0,
       .Y = 0,
       .Fill = 30},
      {.Name = "the weights are the values, threshold not subtracted",
       .Greens = {{100, 100, 200}, {202, 100, 100}},
       .Valid = true,
       .X = 134,
       .Y = 100},
      {.Name = "every sample of a bright frame", .Valid = true, .X = 318, .Y = 239, .Fill = 200},
      {.Name = "column 0 is not sampled",
       .Greens = {{0, 200, 99}, {300, 200, 99}},
       .Valid = true,
       .X = 300,
       .Y = 200},
      {.Name = "column 2 is sampled",
       .Greens = {{2, 200, 99}, {300, 200, 99}},
       .Valid = true,
       .X = 151,
       .Y = 200},
      {.Name = "odd columns are not sampled",
       .Greens = {{301, 200, 255}},
       .Valid = false,
       .X = 0,
       .Y = 0},
      {.Name = "column 634 is the last sampled of 640",
       .Greens = {{300, 200, 99}, {634, 200, 99}},
       .Valid = true,
       .X = 467,
       .Y = 200},
      {.Name = "column 636 is not sampled on 640",
       .Greens = {{300, 200, 99}, {636, 200, 99}},
       .Valid = true,
       .X = 300,
       .Y = 200},
      {.Name = "column 636 is the last sampled of 641",
       .Width = 641,
       .Greens = {{300, 200, 99}, {636, 200, 99}},
       .Valid = true,
       .X = 468,
       .Y = 200},
      {.Name = "row 0 is sampled",
       .Greens = {{300, 0, 99}, {300, 200, 99}},
       .Valid = true,
       .X = 300,
       .Y = 100},
      {.Name = "row 478 is the last sampled of 480",
       .Greens = {{300, 200, 99}, {300, 478, 99}},
       .Valid = true,
       .X = 300,
       .Y = 339},
      {.Name = "row 480 is the last sampled of 481",
       .Height = 481,
       .Greens = {{300, 200, 99}, {300, 480, 99}},
       .Valid = true,
       .X = 300,
       .Y = 340},
      {.Name = "odd rows are not sampled",
       .Greens = {{300, 201, 255}},
       .Valid = false,
       .X = 0,
       .Y = 0},
      // Margins, on the unrounded centre.
      {.Name = "X 39.99 is too near the left edge",
       .Greens = {{38, 200, 1}, {40, 200, 199}},
       .Threshold = 0,
       .Valid = false,
       .X = 39.99,
       .Y = 200},
      {.Name = "X 40.0 is far enough", .Greens = {{40, 200, 99}}, .Valid = true, .X = 40, .Y = 200},
      {.Name = "X 599.0 is far enough from the right edge",
       .Greens = {{598, 200, 99}, {600, 200, 99}},
       .Valid = true,
       .X = 599,
       .Y = 200},
      {.Name = "X 599.01 is too near the right edge",
       .Greens = {{598, 200, 99}, {600, 200, 101}},
       .Valid = false,
       .X = 599.01,
       .Y = 200},
      {.Name = "Y 39.99 is too near the top",
       .Greens = {{300, 38, 1}, {300, 40, 199}},
       .Threshold = 0,
       .Valid = false,
       .X = 300,
       .Y = 39.99},
      {.Name = "Y 40.0 is far enough", .Greens = {{300, 40, 99}}, .Valid = true, .X = 300, .Y = 40},
      {.Name = "Y 439.0 is far enough from the bottom",
       .Greens = {{300, 438, 99}, {300, 440, 99}},
       .Valid = true,
       .X = 300,
       .Y = 439},
      {.Name = "Y 439.01 is too near the bottom",
       .Greens = {{300, 438, 99}, {300, 440, 101}},
       .Valid = false,
       .X = 300,
       .Y = 439.01},
      // Frames under 7 pixels wide have no sampled column.
      {.Name = "6 wide has no sample",
       .Width = 6,
       .Height = 100,
       .Valid = false,
       .X = 0,
       .Y = 0,
       .Fill = 255},
      {.Name = "7 wide samples column 2",
       .Width = 7,
       .Height = 3,
       .Valid = false,
       .X = 2,
       .Y = 1,
       .Fill = 255},
      {.Name = "an empty frame", .Width = 0, .Height = 0, .Valid = false, .X = 0, .Y = 0},
      // Three-pixel averages: (sum + 1) / 3, seen through the strict threshold.
      {.Name = "10 11 11 averages to 11",
       .Greens = {{299, 200, 10}, {300, 200, 11}, {301, 200, 11}},
       .Threshold = 10,
       .ThreePixel = true,
       .Valid = true,
       .X = 300,
       .Y = 200},
      {.Name = "10 11 11 averages to no more than 11",
       .Greens = {{299, 200, 10}, {300, 200, 11}, {301, 200, 11}},
       .Threshold = 11,
       .ThreePixel = true,
       .Valid = false,
       .X = 0,
       .Y = 0},
      {.Name = "10 10 11 averages to 10",
       .Greens = {{299, 200, 10}, {300, 200, 10}, {301, 200, 11}},
       .Threshold = 9,
       .ThreePixel = true,
       .Valid = true,
       .X = 300,
       .Y = 200},
      {.Name = "10 10 11 averages to no more than 10",
       .Greens = {{299, 200, 10}, {300, 200, 10}, {301, 200, 11}},
       .Threshold = 10,
       .ThreePixel = true,
       .Valid = false,
       .X = 0,
       .Y = 0},
      {.Name = "a lone bright pixel averages down",
       .Greens = {{300, 200, 255}},
       .Threshold = 85,
       .ThreePixel = true,
       .Valid = false,
       .X = 0,
       .Y = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap frame = MakeFrame(c.Width, c.Height, c.Greens, c.Fill);
    const TPlanetCentre centre = LocatePlanet(frame, c.Threshold, c.ThreePixel);
    EXPECT_EQ(centre.Valid, c.Valid);
    // Equality to within a few units in the last place, so a centre rounded to whole pixels would
    // fail the fractional cases such as 599.01.
    EXPECT_DOUBLE_EQ(centre.X, c.X);
    EXPECT_DOUBLE_EQ(centre.Y, c.Y);
  }
}

TEST(LocatePlanet, OnlyTheGreenOfTwentyFourBitFramesCounts) {
  TBitmap frame = MakeFrame(640, 480, {}, 255);
  // Byte 3 * x + 1 is the middle one of a pixel's three, its green. With it cleared across the
  // frame, no sample can exceed 30, whatever the other two bytes hold.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.ScanLine(y)[3 * x + 1] = 0;
  EXPECT_FALSE(LocatePlanet(frame, 30, false).Valid);
  // The three-pixel average must also stay within the green bytes: taking in a neighbouring byte
  // of another colour could lift it above the threshold.
  EXPECT_FALSE(LocatePlanet(frame, 30, true).Valid);

  TBitmap grey(640, 480, TPixelFormat::pf8bit);
  // Filling whole rows by RowBytes leaves no dark byte to read, so the missing centre can only
  // come from the pixel format and not from the brightness.
  for (int y = 0; y < 480; ++y)
    for (std::size_t k = 0; k < grey.RowBytes(); ++k) grey.ScanLine(y)[k] = 255;
  EXPECT_FALSE(LocatePlanet(grey, 30, false).Valid);
}
