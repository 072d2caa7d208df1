/*
 * Checks the synthetic planet videos against the code that reads them: option limits, repeatable
 * frames, a planet that LocatePlanet finds where PlanetAt says it was drawn, and raw files that
 * TVideoFile reads back. In the raw test a second TSampleVideo built from the same options is the
 * reference, so the contents of the file are compared with samples and times computed afresh
 * rather than with fixed bytes.
 */
#include "processing/SampleVideo.h"

#include "formats/FourCC.h"
#include "formats/VideoFile.h"
#include "processing/Centring.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

TEST(SampleVideo, OptionsOutsideTheLimitsAreRefusedWithAReason) {
  struct Case {
    TSampleVideoOptions options;
    const char* says;
  };
  // Each row breaks one limit. The last has sides that are allowed singly, but 2000 × 4096 × 4096
  // is about 33.5 billion pixels, past 2 GiB even at one byte each.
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
  // Each frame comes from a new object asked for frame 3 at once, so it must follow from the
  // options and the index, not from frames drawn before.
  TSampleVideo(options).RenderFrame(3, a);
  TSampleVideo(options).RenderFrame(3, b);
  options.Seed = 2;
  TSampleVideo(options).RenderFrame(3, c);
  ASSERT_EQ(a.Width(), 640);
  ASSERT_EQ(a.Height(), 480);
  const std::size_t bytes = a.RowBytes() * a.Height();
  // One comparison covers the whole picture because the rows lie end to end from row 0.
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
    // Without this count, a PlanetLost that answered true too often would skip the position checks
    // unnoticed.
    EXPECT_EQ(lost, 2);
  }
}

TEST(SampleVideo, RawSamplesAreMosaicsOfTheirPatternAndSerSamplesA12BitCameraWithTimes) {
  TempDir dir;
  for (const bool ser : {false, true}) {
    SCOPED_TRACE(ser ? "RAW16 SER" : "RAW8 AVI");
    TSampleVideoOptions options;
    options.Frames = 12;
    options.Width = 256;
    options.Height = 192;
    options.Ser = ser;
    options.Mosaic = ser ? TBayerPattern::BGGR : TBayerPattern::GRBG;
    const std::string path = dir.File(ser ? "raw.ser" : "raw.avi");
    MakeSampleVideo(path, options);
    TVideoFile video;
    ASSERT_TRUE(video.Open(path)) << video.LastError();
    ASSERT_EQ(video.FrameCount(), 12u);
    const TSampleVideo sample(options);
    // The orange planet: its red photosites brighter than its blue ones, wherever the pattern
    // puts them.
    std::vector<std::uint16_t> samples;
    sample.RenderSamples(5, samples);
    const TSampleVideo::TPlanet planet = sample.PlanetAt(5);
    // Clearing the lowest bit rounds down to even, 101 to 100, so the 12 × 12 square holds whole
    // pattern cells: 36 red and 36 blue photosites, whose sums compare directly.
    const int x0 = static_cast<int>(planet.X) & ~1, y0 = static_cast<int>(planet.Y) & ~1;
    long red = 0, blue = 0;
    const char* sites = BayerPatternName(options.Mosaic);
    for (int y = y0 - 6; y < y0 + 6; ++y)
      for (int x = x0 - 6; x < x0 + 6; ++x) {
        // The name lists a 2 × 2 cell row by row: in GRBG, x odd and y even gives index 1, R.
        const char site = sites[2 * (y % 2) + x % 2];
        const long value = samples[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)];
        red += site == 'R' ? value : 0;
        blue += site == 'B' ? value : 0;
      }
    // Red must exceed blue by more than a fifth.
    EXPECT_GT(red * 10, blue * 12);
    // What is stored is what RenderSamples gives.
    std::vector<std::uint8_t> stored(video.Layout().BytesNeeded);
    ASSERT_TRUE(video.ReadFrameBytes(5, 0, stored.size(), stored.data()));
    // An odd step over rows of even width visits even and odd columns in turn.
    for (std::size_t i = 0; i < samples.size(); i += 97)
      ASSERT_EQ(ser ? ReadLE16(&stored[2 * i]) : stored[i], samples[i]) << "sample " << i;
    if (!ser) continue;

    EXPECT_EQ(video.Layout().Samples.Kind, TSampleKind::Bayer);
    EXPECT_EQ(video.Layout().Samples.Pattern, TBayerPattern::BGGR);
    EXPECT_EQ(video.Layout().Samples.Depth, 16);
    // 12-bit values in the high bits, hot photosites at full scale.
    int hot = 0;
    for (std::uint16_t s : samples) {
      // A 12-bit value is stored times 16, so the low four bits are zero and full scale is 4095 ×
      // 16 = 65520, or 0xFFF0.
      EXPECT_EQ(s % 16, 0);
      hot += s == 0xFFF0;
    }
    EXPECT_GT(hot, 0);
    ASSERT_EQ(video.Times().size(), 12u);
    for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(video.Times()[i], sample.FrameTime(i));
    // SER times count ticks of 100 ns: 200000 of them are 20 ms.
    EXPECT_EQ(sample.FrameTime(1) - sample.FrameTime(0), 200000);  // 50 frames a second
    EXPECT_EQ(video.Texts().Observer, "Vorlisk sample");
    EXPECT_EQ(video.Texts().DateTimeUtc, sample.FrameTime(0));
  }
  TSampleVideoOptions colourSer;
  colourSer.Ser = true;
  colourSer.Colour = true;
  EXPECT_NE(CheckSampleOptions(colourSer).find("not 24-bit colour"), std::string::npos);
}
