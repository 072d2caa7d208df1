// What calibration does to captures whose dark, flat and hot pixels are known (CalibrationScene):
// the dust ring, the amp glow and the fixed pattern gone below the noise, at most one pixel a frame
// standing out as hot, and a mosaic's planet keeping its colours, whatever the flat's own tint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "calibration/CalibratedSource.h"
#include "calibration/CalibrationScene.h"
#include "calibration/MasterStore.h"
#include "calibration/SampleRows.h"
#include "formats/VideoFile.h"
#include "support/TempDir.h"

namespace {

using TScene = TCalibrationScene;
using TFrame = std::vector<float>;  // picture samples, row by row

constexpr int W = TScene::Width, H = TScene::Height;

struct TCalibrated {
  std::vector<TFrame> Frames;
  unsigned Pedestal = 0;
};

// Every frame of the scene's lights as a source gives them: calibrated by `settings` (file names
// relative to the scene's folder), or raw when none is asked.
TCalibrated ReadLights(const TScene& scene, TCalibrationSettings settings) {
  TempDir dir;
  scene.WriteAll(dir.Path().string());
  for (std::string* path : {&settings.Dark, &settings.Flat, &settings.Bias, &settings.FlatDark})
    if (!path->empty()) *path = dir.File(*path);
  TVideoFile lights;
  EXPECT_TRUE(lights.Open(dir.File("lights.ser"))) << lights.LastError();
  TCalibrated result;
  std::unique_ptr<TCalibratedSource> calibrated;
  TVideoSource* source = &lights;
  if (settings.Asked()) {
    TMasterStore store;
    std::string line;
    auto calibration = store.Prepare(settings, lights, "lights.ser", {}, line);
    result.Pedestal = calibration->Pedestal();
    calibrated = std::make_unique<TCalibratedSource>(lights, calibration);
    source = calibrated.get();
  }
  const TVideoLayout& layout = source->Layout();
  std::vector<std::uint8_t> bytes(layout.BytesNeeded);
  std::vector<std::uint16_t> row(W);
  for (std::uint32_t f = 0; f < source->FrameCount(); ++f) {
    EXPECT_TRUE(
        source->ReadFrameBytes(static_cast<std::int32_t>(f), 0, bytes.size(), bytes.data()));
    TFrame frame(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
      DecodeRow(layout.Samples, bytes.data() + y * layout.RowStride, row.data(), W);
      std::copy(row.begin(), row.end(), frame.begin() + y * W);
    }
    result.Frames.push_back(std::move(frame));
  }
  return result;
}

TFrame MeanFrame(const std::vector<TFrame>& frames) {
  TFrame mean(frames.front().size(), 0);
  for (const TFrame& f : frames)
    for (std::size_t p = 0; p < mean.size(); ++p) mean[p] += f[p] / frames.size();
  return mean;
}

template <typename TWhere>
float MeanWhere(const TFrame& frame, const TWhere& where) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (where(x, y)) {
        sum += frame[y * W + x];
        ++n;
      }
  return static_cast<float>(sum / n);
}

// How much darker the dust ring is than the sky just around it.
float DustDepth(const TFrame& mean) {
  const auto around = [](int x, int y) {
    const int d2 =
        (x - TScene::DustX) * (x - TScene::DustX) + (y - TScene::DustY) * (y - TScene::DustY);
    return d2 >= 13 * 13 && d2 <= 17 * 17;
  };
  return MeanWhere(mean, around) - MeanWhere(mean, TScene::InDustRing);
}

// The amp glow's corner above the sky of the frame's lower middle.
float GlowExcess(const TFrame& mean) {
  return MeanWhere(mean, [](int x, int y) { return x >= W - 8 && y < 8; }) -
         MeanWhere(mean, [](int x, int y) { return x >= 60 && x < 100 && y >= 100; });
}

// The spread of the mean levels of the columns over the sky rows below the planet.
float ColumnSpread(const TFrame& mean) {
  std::vector<float> columns;
  for (int x = 8; x < W - 8; ++x)
    columns.push_back(
        MeanWhere(mean, [x](int cx, int y) { return cx == x && y >= 90 && y < 118; }));
  const float average = std::accumulate(columns.begin(), columns.end(), 0.0f) / columns.size();
  float squares = 0;
  for (const float c : columns) squares += (c - average) * (c - average);
  return std::sqrt(squares / columns.size());
}

// Pixels that stand far above the noise over their same-colour neighbours, and over the lines
// through pairs of them (a gradient that rises to the corner, like uncorrected amp glow, is no
// spike).
int StandingOut(const TFrame& frame, bool mosaic) {
  const int step = mosaic ? 2 : 1;
  const auto inside = [](int x, int y) { return x >= 0 && x < W && y >= 0 && y < H; };
  int count = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float surface = -1e9f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx * step, ny = y + dy * step;
          if ((!dx && !dy) || !inside(nx, ny)) continue;
          const float near = frame[ny * W + nx];
          surface = std::max(surface, near);
          if (inside(nx + dx * step, ny + dy * step))
            surface = std::max(surface, 2 * near - frame[(ny + dy * step) * W + nx + dx * step]);
        }
      if (frame[y * W + x] - surface > 8 * TScene::Noise) ++count;
    }
  return count;
}

TCalibrationSettings Full() {
  TCalibrationSettings s;
  s.Dark = "darks.ser";
  s.Flat = "flats.ser";
  s.Bias = "bias.ser";
  s.HotPixels = true;
  return s;
}

TEST(CalibrationOutcome, DarkFlatAndHotPixelsLeaveOnlyTheNoiseOnMonoAndMosaic) {
  for (const TBayerPattern pattern : {TBayerPattern::None, TBayerPattern::RGGB}) {
    SCOPED_TRACE(BayerPatternName(pattern));
    TScene scene;
    scene.Pattern = pattern;
    const TFrame raw = MeanFrame(ReadLights(scene, {}).Frames);
    const TCalibrated calibrated = ReadLights(scene, Full());
    const TFrame mean = MeanFrame(calibrated.Frames);

    // The fixture shows each fault before calibration.
    ASSERT_GT(DustDepth(raw), 500);
    ASSERT_GT(GlowExcess(raw), 1000);
    ASSERT_GT(ColumnSpread(raw), 2 * TScene::Noise);

    EXPECT_LE(std::fabs(DustDepth(mean)), DustDepth(raw) / 5);
    EXPECT_LT(std::fabs(GlowExcess(mean)), TScene::Noise);
    EXPECT_LT(ColumnSpread(mean), TScene::Noise / 2);
    for (const TFrame& frame : calibrated.Frames)
      EXPECT_LE(StandingOut(frame, pattern != TBayerPattern::None), 1);
    // The sky keeps the dark's level as its pedestal instead of sitting at zero.
    EXPECT_NEAR(calibrated.Pedestal, TScene::Bias, 3 * TScene::Noise);
  }
}

TEST(CalibrationOutcome, HotPixelsAloneAreFoundOnTheCaptureItself) {
  for (const TBayerPattern pattern : {TBayerPattern::None, TBayerPattern::GRBG}) {
    SCOPED_TRACE(BayerPatternName(pattern));
    TScene scene;
    scene.Pattern = pattern;
    TCalibrationSettings hotOnly;
    hotOnly.HotPixels = true;
    const std::vector<TFrame> raw = ReadLights(scene, {}).Frames;
    const std::vector<TFrame> fixed = ReadLights(scene, hotOnly).Frames;
    ASSERT_GE(StandingOut(raw.front(), pattern != TBayerPattern::None), 6);
    for (std::size_t f = 0; f < fixed.size(); ++f) {
      EXPECT_LE(StandingOut(fixed[f], pattern != TBayerPattern::None), 1);
      // Only the hot pixels change: the planet's own pixels stay as they were.
      int changed = 0;
      for (std::size_t p = 0; p < raw[f].size(); ++p) changed += raw[f][p] != fixed[f][p];
      EXPECT_LE(changed, static_cast<int>(TScene::HotPixels().size()));
    }
  }
}

TEST(CalibrationOutcome, MosaicKeepsThePlanetsColoursWhateverTheFlatsTint) {
  TScene scene;
  scene.Pattern = TBayerPattern::BGGR;
  const TFrame mean = MeanFrame(ReadLights(scene, Full()).Frames);
  // Each colour's planet above its sky, in the planet's middle.
  const auto level = [&](char colour) {
    const auto planet = [&](int x, int y) {
      return scene.ColourAt(x, y) == colour &&
             std::hypot(x - TScene::PlanetX, y - TScene::PlanetY) <= 10;
    };
    const auto sky = [&](int x, int y) {
      const float r = std::hypot(x - TScene::PlanetX, y - TScene::PlanetY);
      return scene.ColourAt(x, y) == colour && r >= 25 && r <= 35;
    };
    return MeanWhere(mean, planet) - MeanWhere(mean, sky);
  };
  const auto truth = [](char colour) {
    return TScene::Planet * TScene::PlanetColour(colour) - TScene::Sky;
  };
  EXPECT_NEAR(level('R') / level('G'), truth('R') / truth('G'), 0.02 * truth('R') / truth('G'));
  EXPECT_NEAR(level('B') / level('G'), truth('B') / truth('G'), 0.02 * truth('B') / truth('G'));
}

}  // namespace
