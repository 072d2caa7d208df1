#include "processing/SampleVideo.h"

#include "processing/Centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

TEST(SampleVideo, OptionsOutsideTheLimitsAreRefusedWithAReason) {
  struct Case {
    TSampleVideoOptions options;
    const char* says;
  };
  const Case cases[] = {
      {{0, 640, 480, false, 1}, "frames"},
      {{100001, 640, 480, false, 1}, "frames"},
      {{10, 127, 480, false, 1}, "width and height"},
      {{10, 640, 4097, false, 1}, "width and height"},
      {{2000, 4096, 4096, false, 1}, "2 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_NE(CheckSampleOptions(c.options).find(c.says), std::string::npos);
    EXPECT_THROW(TSampleVideo{c.options}, std::invalid_argument);
  }
  EXPECT_EQ(CheckSampleOptions({}), "");
}

TEST(SampleVideo, FramesAreTheSameForTheSameSeedAndDifferForAnother) {
  TSampleVideoOptions options;
  options.Frames = 5;
  options.Colour = true;
  TBitmap a, b, c;
  TSampleVideo(options).RenderFrame(3, a);
  TSampleVideo(options).RenderFrame(3, b);
  options.Seed = 2;
  TSampleVideo(options).RenderFrame(3, c);
  ASSERT_EQ(a.Width(), 640);
  ASSERT_EQ(a.Height(), 480);
  const std::size_t bytes = a.RowBytes() * a.Height();
  EXPECT_EQ(std::memcmp(a.ScanLine(0), b.ScanLine(0), bytes), 0);
  EXPECT_NE(std::memcmp(a.ScanLine(0), c.ScanLine(0), bytes), 0);
}

// The planet is found where it was drawn, except in the frames where it is meant to be lost.
TEST(SampleVideo, ThePlanetIsFoundWhereItWasDrawnUnlessLost) {
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    TSampleVideoOptions options;
    options.Frames = 40;
    options.Width = 320;
    options.Height = 240;
    options.Colour = colour;
    const TSampleVideo sample(options);
    TBitmap frame;
    int lost = 0;
    for (int i = 0; i < options.Frames; ++i) {
      SCOPED_TRACE(i);
      sample.RenderFrame(i, frame);
      const TPlanetCentre centre = LocatePlanet(frame, 30, false);
      if (sample.PlanetLost(i)) {
        ++lost;
        EXPECT_FALSE(centre.Valid);
        continue;
      }
      ASSERT_TRUE(centre.Valid);
      const TSampleVideo::TPlanet planet = sample.PlanetAt(i);
      EXPECT_NEAR(centre.X, planet.X, 3.0);
      EXPECT_NEAR(centre.Y, planet.Y, 3.0);
      if (!colour) {
        const std::uint8_t* pixel = frame.ScanLine(static_cast<int>(planet.Y)) + 3 * 100;
        EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2]);
      }
    }
    EXPECT_EQ(lost, 2);
  }
}

// Tests and documents count on the plain sample: frames are fingerprinted, so that a change to
// the drawing shows here and not as a puzzling failure elsewhere.
TEST(SampleVideo, ThePlainSampleKeepsItsPixels) {
  struct Case {
    bool colour;
    std::int32_t frame;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      {false, 0, 6597774195612943534ull},  {false, 31, 3885870368639446983ull},
      {false, 61, 34566592588827662ull},   {true, 7, 11432152244397359646ull},
      {true, 99, 13109383592152019753ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.colour ? "colour " : "grey ") << c.frame);
    TSampleVideoOptions options;
    options.Width = 333;
    options.Height = 250;
    options.Colour = c.colour;
    TBitmap frame;
    TSampleVideo(options).RenderFrame(c.frame, frame);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the rows, without padding
    for (int y = 0; y < frame.Height(); ++y)
      for (int i = 0; i < 3 * frame.Width(); ++i)
        hash = (hash ^ frame.ScanLine(y)[i]) * 1099511628211ull;
    EXPECT_EQ(hash, c.fingerprint);
  }
}
