/*
 * Tests the maker of artificial planet videos, from its option limits to the files it writes. The
 * usual path is to fill in options, build a TSampleVideo, render a frame and hold it against what
 * the same object tells of the planet there: its place, its blur, whether it is whole or lost.
 * LocatePlanet gives a second opinion on the place. The file tests go through MakeSampleVideo in a
 * temporary folder, and the raw ones read the result back with TVideoFile.
 */
#include "sample/SampleVideo.h"

#include "detection/Centring.h"
#include "formats/FourCC.h"
#include "formats/VideoFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Exceptions.h"
#include "support/TempDir.h"

TEST(SampleVideo, OptionsOutsideTheLimitsAreRefusedWithAReason) {
  struct Case {
    TSampleVideoOptions options;
    const char* says;
  };
  // The first four rows each put a single number out of range. The last is refused for the size of
  // the whole: 2000 x 4096 x 4096 is about 33.5 thousand million pixels, past 2 GiB even at one
  // byte a pixel.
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
  for (const bool seeing : {false, true}) {
    SCOPED_TRACE(seeing ? "with seeing" : "plain");
    TSampleVideoOptions options;
    options.Frames = 5;
    options.Colour = true;
    options.Seeing = seeing;
    TBitmap a, b, c;
    // Each frame comes from a freshly built object, so equal pixels do not rest on something one
    // object carried over from an earlier rendering.
    TSampleVideo(options).RenderFrame(3, a);
    TSampleVideo(options).RenderFrame(3, b);
    options.Seed = 2;
    TSampleVideo(options).RenderFrame(3, c);
    ASSERT_EQ(a.Width(), 640);
    ASSERT_EQ(a.Height(), 480);
    const std::size_t bytes = a.RowBytes() * a.Height();
    // One memcmp covers the whole picture, which needs the rows to follow one another in memory
    // from ScanLine(0) on, RowBytes apart.
    EXPECT_EQ(std::memcmp(a.ScanLine(0), b.ScanLine(0), bytes), 0);
    EXPECT_NE(std::memcmp(a.ScanLine(0), c.ScanLine(0), bytes), 0);
  }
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
    // The product wraps modulo 2^64, as unsigned arithmetic does, and that is part of the hash. At
    // width 333 the inner loop takes 999 bytes of each row, so fill bytes up to an aligned row
    // length never enter.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the rows, without padding
    for (int y = 0; y < frame.Height(); ++y)
      for (int i = 0; i < 3 * frame.Width(); ++i)
        hash = (hash ^ frame.ScanLine(y)[i]) * 1099511628211ull;
    EXPECT_EQ(hash, c.fingerprint);
  }
}

// What the tests of frame selection rely on: the capture with seeing holds every kind of frame, and
// its truth tells them apart.
TEST(SampleVideo, TheCaptureWithSeeingHoldsEveryKindOfFrame) {
  TSampleVideoOptions options;
  options.Frames = 400;
  options.Seeing = true;
  const TSampleVideo sample(options);
  int dimmed = 0, cut = 0, lost = 0;
  // Both start on the wrong side of the limits checked below, 0.7 and 3.2, so only blurs from the
  // capture itself can pass them.
  double sharpest = 10, blurriest = 0;
  for (int i = 0; i < options.Frames; ++i) {
    const TSampleVideo::TPlanet planet = sample.PlanetAt(i);
    sharpest = std::min(sharpest, planet.Blur);
    blurriest = std::max(blurriest, planet.Blur);
    lost += sample.PlanetLost(i);
    // Lost frames count for the blur range above but not as dimmed or cut, so the floor of 0.29
    // applies to visible planets alone.
    if (sample.PlanetLost(i)) continue;
    if (planet.Brightness < 0.75) {
      ++dimmed;
      EXPECT_GE(planet.Brightness, 0.29) << "frame " << i;
    }
    cut += !sample.PlanetWhole(i);
  }
  EXPECT_GE(dimmed, 40);
  EXPECT_GE(cut, 20);
  EXPECT_EQ(lost, 24);
  EXPECT_LT(sharpest, 0.7);
  EXPECT_GT(blurriest, 3.2);

  // Whole planets are found where they were drawn; the sensor's hot pixels stay put.
  TBitmap first, frame;
  sample.RenderFrame(0, first);
  // A hot pixel is one above 100 in the top row with less than 30 just beneath it: a single bright
  // point, not the rim of something larger.
  int hotOnEdges = 0;
  for (int x = 0; x < options.Width; ++x)
    hotOnEdges += first.ScanLine(0)[3 * x] > 100 && first.ScanLine(1)[3 * x] < 30;
  EXPECT_GE(hotOnEdges, 3);
  for (const int i : {0, 37, 150, 399}) {
    SCOPED_TRACE(i);
    sample.RenderFrame(i, frame);
    ASSERT_TRUE(sample.PlanetWhole(i));
    const TPlanetCentre centre = LocatePlanet(frame, 30, false);
    ASSERT_TRUE(centre.Valid);
    EXPECT_NEAR(centre.X, sample.PlanetAt(i).X, 3.0);
    EXPECT_NEAR(centre.Y, sample.PlanetAt(i).Y, 3.0);
    for (int x = 0; x < options.Width; ++x) {
      if (first.ScanLine(0)[3 * x] > 100 && first.ScanLine(1)[3 * x] < 30) {
        EXPECT_GE(frame.ScanLine(0)[3 * x], first.ScanLine(0)[3 * x]);
      }
    }
  }
}

TEST(SampleVideo, TheTruthNamesEveryFrame) {
  for (const bool seeing : {false, true}) {
    SCOPED_TRACE(seeing ? "with seeing" : "plain");
    TSampleVideoOptions options;
    options.Frames = 50;
    options.Seeing = seeing;
    const TSampleVideo sample(options);
    const nlohmann::json truth = nlohmann::json::parse(sample.TruthJson());
    EXPECT_EQ(truth["video"]["frames"], 50);
    EXPECT_EQ(truth["video"]["seeing"], seeing);
    // Stops here when the count is off, as indexing a const json array past its end is undefined
    // behaviour.
    ASSERT_EQ(truth["frame"].size(), 50u);
    for (int i = 0; i < options.Frames; ++i) {
      const nlohmann::json& frame = truth["frame"][i];
      const TSampleVideo::TPlanet planet = sample.PlanetAt(i);
      EXPECT_EQ(frame["index"], i);
      // Half a unit of the third decimal: 12.3456 written as 12.346 is off by 0.0004 and passes.
      EXPECT_NEAR(frame["x"].get<double>(), planet.X, 0.0005);
      EXPECT_NEAR(frame["y"].get<double>(), planet.Y, 0.0005);
      EXPECT_NEAR(frame["radius"].get<double>(), planet.Radius, 0.0005);
      EXPECT_NEAR(frame["brightness"].get<double>(), planet.Brightness, 0.0005);
      if (seeing) {
        EXPECT_NEAR(frame["blur"].get<double>(), planet.Blur, 0.0005);
      } else {
        EXPECT_TRUE(frame["blur"].is_null());
      }
      EXPECT_EQ(frame["whole"], sample.PlanetWhole(i));
      EXPECT_EQ(frame["lost"], sample.PlanetLost(i));
    }
  }
}

// A truth that cannot be written stops the sample before any drawing, and leaves nothing behind.
TEST(SampleVideo, ATruthThatCannotBeWrittenLeavesNoVideo) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 3;
  options.Seeing = true;
  const std::string video = dir.File("s.avi");
  // The first truth path lies in a folder that does not exist, the second is the video's own path.
  // The empty folder afterwards shows that neither call left a file, and the last call that the
  // same options and video path do work.
  EXPECT_THROW(MakeSampleVideo(video, options, dir.File("no/such/folder/t.json")), EInOutError);
  EXPECT_THROW(MakeSampleVideo(video, options, video), std::invalid_argument);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  MakeSampleVideo(video, options, dir.File("t.json"));
  EXPECT_TRUE(std::filesystem::exists(video));
  EXPECT_TRUE(std::filesystem::exists(dir.File("t.json")));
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
    // Clearing the lowest bit moves the corner to an even column and row: 131.7 becomes 131, then
    // 130. The 12 x 12 window then holds 36 whole 2 x 2 tiles, so 36 red and 36 blue sites, and
    // the two sums can be compared directly.
    const int x0 = static_cast<int>(planet.X) & ~1, y0 = static_cast<int>(planet.Y) & ~1;
    long red = 0, blue = 0;
    const char* sites = BayerPatternName(options.Mosaic);
    for (int y = y0 - 6; y < y0 + 6; ++y)
      for (int x = x0 - 6; x < x0 + 6; ++x) {
        // The row's parity picks the first or second pair of letters, the column's parity the
        // letter in it: for BGGR, an odd row and an odd column give index 3, the R.
        const char site = sites[2 * (y % 2) + x % 2];
        const long value = samples[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)];
        red += site == 'R' ? value : 0;
        blue += site == 'B' ? value : 0;
      }
    // Red over 1.2 times blue, in whole numbers: a blue sum of 1000 needs red above 1200.
    EXPECT_GT(red * 10, blue * 12);
    // What is stored is what RenderSamples gives.
    std::vector<std::uint8_t> stored(video.Layout().BytesNeeded);
    ASSERT_TRUE(video.ReadFrameBytes(5, 0, stored.size(), stored.data()));
    // A step of 97 checks 507 of the 49152 samples and, being odd, lands on even and odd columns
    // in turn. SER sample i takes bytes 2i and 2i + 1, low byte first; an AVI sample takes one
    // byte.
    for (std::size_t i = 0; i < samples.size(); i += 97)
      ASSERT_EQ(ser ? ReadLE16(&stored[2 * i]) : stored[i], samples[i]) << "sample " << i;
    if (!ser) continue;

    EXPECT_EQ(video.Layout().Samples.Kind, TSampleKind::Bayer);
    EXPECT_EQ(video.Layout().Samples.Pattern, TBayerPattern::BGGR);
    EXPECT_EQ(video.Layout().Samples.Depth, 16);
    // 12-bit values in the high bits, hot photosites at full scale.
    int hot = 0;
    for (std::uint16_t s : samples) {
      EXPECT_EQ(s % 16, 0);
      // 0xFFF0 is 4095 x 16, the largest 12-bit value moved up by four bits, which is why each
      // sample must divide by 16.
      hot += s == 0xFFF0;
    }
    EXPECT_GT(hot, 0);
    ASSERT_EQ(video.Times().size(), 12u);
    for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(video.Times()[i], sample.FrameTime(i));
    // 20 ms counted as 200000 makes the unit of time 100 nanoseconds.
    EXPECT_EQ(sample.FrameTime(1) - sample.FrameTime(0), 200000);  // 50 frames a second
    EXPECT_EQ(video.Texts().Observer, "Vorlisk sample");
    EXPECT_EQ(video.Texts().DateTimeUtc, sample.FrameTime(0));
  }
  TSampleVideoOptions colourSer;
  colourSer.Ser = true;
  colourSer.Colour = true;
  EXPECT_NE(CheckSampleOptions(colourSer).find("not 24-bit colour"), std::string::npos);
}
