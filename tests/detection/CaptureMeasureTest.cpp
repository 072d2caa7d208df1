// The threshold and the square measured on a capture: on a rendered dim planet over a sky with a
// pedestal and a gradient, hot pixels, a hot column and faint moons, where the true values are
// known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "detection/CaptureMeasure.h"
#include "formats/VideoFile.h"
#include "platform/ByteSource.h"
#include "sample/SampleVideo.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

namespace {

TEST(CaptureMeasure, FramesAreSpreadThroughTheCaptureAndFew) {
  struct Case {
    std::uint32_t Frames;
    std::vector<std::int32_t> Measured;
  };
  const Case cases[] = {
      {0, {}}, {1, {0}}, {24, {12}}, {100, {0, 49, 99}}, {1000000, {}},  // ten, checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Frames);
    const std::vector<std::int32_t> got = FramesToMeasure(c.Frames, {});
    if (c.Frames == 1000000) {
      ASSERT_EQ(got.size(), 10u);
      EXPECT_EQ(got.front(), 0);
      EXPECT_EQ(got.back(), 999999);
    } else {
      EXPECT_EQ(got, c.Measured);
    }
  }
}

TEST(CaptureMeasure, TheRadiusHoldsTheExtentAndItsMarginInStepsOfFour) {
  struct Case {
    double Extent;
    int Largest;
    int Radius;
  };
  const Case cases[] = {
      {0, 640, 16},                          // never below 16
      {20.5, 640, 28},                       // 6 pixels of margin at least
      {227.4, 800, 252},                     // a tenth of margin for large objects
      {850, 3840, 936},  {950, 1000, 1000},  // never beyond the frame's longer side
      {950, 1003, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Extent);
    EXPECT_EQ(RadiusForExtent(c.Extent, c.Largest), c.Radius);
  }
}

TEST(CaptureMeasure, FindsTheSkyTheNoiseTheHotColumnAndTheObjectsSize) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 30;
  options.Ser = true;
  options.Scene = sample_detail::TScene::Dim;
  const sample_detail::TSceneLook look = sample_detail::SceneLook(options.Scene);
  options.Width = look.Width;
  options.Height = look.Height;
  const std::string file = dir.File("dim.ser");
  MakeSampleVideo(file, options);
  TVideoFile video;
  ASSERT_TRUE(video.Open(file)) << video.LastError();
  const TCaptureMeasure m = MeasureCapture(video);

  const double fullScale = 65535;
  EXPECT_EQ(m.FullScale, 65535);
  EXPECT_EQ(m.FramesMeasured, 1);
  ASSERT_TRUE(m.Found);
  // The sky at the frame's middle, its noise and the gradient, in the capture's own units.
  const double sky = (look.Sky + look.GradientX / 2 + look.GradientY / 2) * fullScale;
  EXPECT_NEAR(m.SkyLevel, sky, 0.01 * sky);
  // A mono camera's grey mixes three colours of independent noise.
  const double noise =
      look.ReadNoise * fullScale * std::sqrt(0.3 * 0.3 + 0.59 * 0.59 + 0.11 * 0.11);
  EXPECT_NEAR(m.Noise, noise, 0.1 * noise);
  EXPECT_NEAR(m.Sky.SlopeX * options.Width / 2, look.GradientX * fullScale,
              0.05 * look.GradientX * fullScale);
  // Far above the noise, well below the planet's light.
  EXPECT_GE(m.Above, 3 * m.Noise);
  EXPECT_LT(m.Above, 0.3 * look.Peak * fullScale);
  EXPECT_EQ(m.Threshold(), std::lround(m.SkyLevel + m.Above));
  EXPECT_EQ(m.HotColumns, std::vector<int>{options.Width * 4 / 5 / 2});
  // A 40-pixel disk blurred by up to 3.5 pixels: its extent and a margin, no more.
  EXPECT_EQ(m.Radius % 4, 0);
  EXPECT_GE(m.Radius, 24);
  EXPECT_LE(m.Radius, 32);
  EXPECT_NEAR(m.CentreMargin(), 21, 3);
}

TEST(CaptureMeasure, ACaptureWithoutAnObjectKeepsTheSquareOfBefore) {
  // Noise and a few hot pixels over a flat 12-bit sky.
  TSerFile file;
  file.Width = file.Height = 160;
  file.Depth = 12;
  for (int f = 0; f < 3; ++f) {
    std::vector<std::uint16_t> samples(160 * 160);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint16_t>(400 + (i * 7919 + f * 31) % 41);
    samples[5000] = samples[9000 + f] = 4095;
    file.Frames.push_back(StoreSamples(samples, 12, false));
  }
  TVideoFile video;
  ASSERT_TRUE(video.Open(std::make_unique<MemoryByteSource>(BuildSer(file)), "sky.ser"))
      << video.LastError();
  const TCaptureMeasure m = MeasureCapture(video);
  EXPECT_EQ(m.FramesMeasured, 1);
  EXPECT_FALSE(m.Found);
  EXPECT_EQ(m.Radius, 100);
  EXPECT_NEAR(m.SkyLevel, 420, 3);
}

TEST(CaptureMeasure, ANoiselessSkyPutsTheThresholdAboveAPlanetsGhostBehindCloud) {
  // A compressed video's encoder flattens the sky: its noise measures 0. The planet, 200 above the
  // sky, shows at 3 % of that behind cloud; that ghost must not pass for the planet.
  TSerFile file;
  file.Width = file.Height = 160;
  file.Depth = 8;
  for (int f = 0; f < 3; ++f) {
    std::vector<std::uint16_t> samples(160 * 160, 6);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        if ((x - 80) * (x - 80) + (y - 80) * (y - 80) <= 30 * 30) samples[y * 160 + x] = 206;
    file.Frames.push_back(StoreSamples(samples, 8, false));
  }
  TVideoFile video;
  ASSERT_TRUE(video.Open(std::make_unique<MemoryByteSource>(BuildSer(file)), "flat.ser"))
      << video.LastError();
  const TCaptureMeasure m = MeasureCapture(video);
  ASSERT_TRUE(m.Found);
  EXPECT_EQ(m.Noise, 0);
  EXPECT_GT(m.Threshold(), 6 + 0.03 * 200);
  EXPECT_LT(m.Threshold(), 6 + 200 / 6.0);  // the limb still counts
}

}  // namespace
