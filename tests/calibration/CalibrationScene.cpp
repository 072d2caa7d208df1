/*
 * Builds synthetic SER captures from formulas, so that a calibration's result can be held against
 * values known beforehand. The four capture methods each hand a per-pixel formula to Capture,
 * which adds seeded noise, rounds to 16 bits and packs the frames as SER bytes. The formula for
 * the lights contains the same Dark and Optics terms that the darks and flats record, which is
 * what lets those captures correct it. SerFrameSamples goes the other way and takes one frame's
 * samples back out of such bytes.
 */
#include "calibration/CalibrationScene.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "formats/SerFormat.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

namespace {

using TScene = TCalibrationScene;

std::uint16_t ToSample(float value) {
  // Clamping comes before narrowing: 70000 becomes 65535, where the cast alone would wrap it to
  // 4464, and a negative sum becomes 0.
  return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// A capture of `frames` frames, each value(x, y) plus its own noise.
template <typename TValue>
std::vector<std::uint8_t> Capture(const TScene& scene, int frames, unsigned seed,
                                  const TValue& value) {
  TSerFile file;
  file.ColorId = scene.Pattern == TBayerPattern::None ? SerColorMono : SerColorIdFor(scene.Pattern);
  file.LittleEndianFlag = 1;
  file.Width = TScene::Width;
  file.Height = TScene::Height;
  file.Depth = 16;
  // One generator runs through all the frames, so their noise differs, while the fixed seed makes
  // a capture the same on each run. The callers pass seeds 1 to 4 to keep the four captures' noise
  // apart.
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0, TScene::Noise);
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint16_t> samples;
    samples.reserve(TScene::Width * TScene::Height);
    for (int y = 0; y < TScene::Height; ++y)
      for (int x = 0; x < TScene::Width; ++x)
        samples.push_back(ToSample(value(x, y) + noise(random)));
    file.Frames.push_back(StoreSamples(samples, 16, false));
  }
  return BuildSer(file);
}

}  // namespace

char TCalibrationScene::ColourAt(int x, int y) const {
  if (Pattern == TBayerPattern::None) return 'G';
  // The name's four letters are read as a 2 x 2 tile, row by row: with RGGB, (1, 0) takes letter
  // 1, 'G', and (1, 1) takes letter 3, 'B'.
  return BayerPatternName(Pattern)[2 * (y % 2) + x % 2];
}

bool TCalibrationScene::InDustRing(int x, int y) {
  const int d2 = (x - DustX) * (x - DustX) + (y - DustY) * (y - DustY);
  // Both rims belong to the ring: (46, 30) has d2 = 36 and is in, (45, 30) has 25 and is out.
  return d2 >= DustInner * DustInner && d2 <= DustOuter * DustOuter;
}

float TCalibrationScene::Optics(int x, int y) {
  // Both offsets are divided by Width, which keeps the falloff circular. At (0, 0) they are -0.5
  // and -0.375, so vignetting is 1 - 1.2 * 0.390625 = 0.53125.
  const float dx = (x - Width / 2.0f) / Width, dy = (y - Height / 2.0f) / Width;
  const float vignetting = 1 - 1.2f * (dx * dx + dy * dy);
  return vignetting * (InDustRing(x, y) ? DustTransmission : 1.0f);
}

float TCalibrationScene::BiasAt(int x, int) {
  // Column offsets that repeat every 7 columns: a pattern no colour site shares evenly.
  static constexpr float Columns[7] = {0.9f, -1.0f, 0.3f, -0.6f, 1.0f, -0.2f, -0.4f};
  // The seven offsets sum to zero, so whole cycles average to Bias; column 4 gives 1060 and column
  // 1 gives 940.
  return Bias + FixedPattern * Columns[x % 7];
}

std::vector<int> TCalibrationScene::HotPixels() {
  // On the sky, on the planet and at the edges.
  return {5 * Width + 7,   20 * Width + 100, 55 * Width + 75,   64 * Width + 88,
          90 * Width + 30, 0 * Width + 50,   119 * Width + 159, 100 * Width + 140};
}

float TCalibrationScene::Dark(int x, int y) const {
  const float fromCorner = std::hypot(static_cast<float>(Width - 1 - x), static_cast<float>(y));
  // The glow is the full 4000 at the top-right pixel and falls by a factor of e every 12 pixels.
  float value = BiasAt(x, y) + AmpGlow * std::exp(-fromCorner / 12);
  const std::vector<int> hot = HotPixels();
  if (std::find(hot.begin(), hot.end(), y * Width + x) != hot.end()) value += 25000;
  return value;
}

std::vector<std::uint8_t> TCalibrationScene::LightSer() const {
  return Capture(*this, Lights, 1, [this](int x, int y) {
    const int d2 = (x - PlanetX) * (x - PlanetX) + (y - PlanetY) * (y - PlanetY);
    const float ideal =
        d2 <= PlanetRadius * PlanetRadius ? Planet * PlanetColour(ColourAt(x, y)) : Sky;
    // The optics dim only the light; the dark signal is added after them. Undoing this therefore
    // means subtracting the dark before dividing by the flat.
    return ideal * Optics(x, y) + Dark(x, y);
  });
}

std::vector<std::uint8_t> TCalibrationScene::DarkSer() const {
  return Capture(*this, Darks, 2, [this](int x, int y) { return Dark(x, y); });
}

std::vector<std::uint8_t> TCalibrationScene::FlatSer() const {
  return Capture(*this, Flats, 3, [this](int x, int y) {
    // Flats carry BiasAt and not Dark, so they have no amp glow or hot pixels, and bias frames are
    // enough to correct them.
    return Panel * PanelColour(ColourAt(x, y)) * Optics(x, y) + BiasAt(x, y);
  });
}

std::vector<std::uint8_t> TCalibrationScene::BiasSer() const {
  return Capture(*this, BiasFrames, 4, [](int x, int y) { return BiasAt(x, y); });
}

void TCalibrationScene::WriteAll(const std::string& folder) const {
  WriteAllBytes(folder + "/lights.ser", LightSer());
  WriteAllBytes(folder + "/darks.ser", DarkSer());
  WriteAllBytes(folder + "/flats.ser", FlatSer());
  WriteAllBytes(folder + "/bias.ser", BiasSer());
}

std::vector<std::uint16_t> SerFrameSamples(const std::vector<std::uint8_t>& ser, int index) {
  const std::size_t pixels = static_cast<std::size_t>(TScene::Width) * TScene::Height;
  // The bytes must come from a capture of this scene's size with more than `index` frames. A frame
  // takes 160 * 120 * 2 = 38400 bytes, so frame 1 starts that far after the header.
  const std::size_t start = SerHeaderSize + static_cast<std::size_t>(index) * pixels * 2;
  std::vector<std::uint16_t> samples(pixels);
  for (std::size_t p = 0; p < pixels; ++p)
    samples[p] = static_cast<std::uint16_t>(ser[start + 2 * p] | ser[start + 2 * p + 1] << 8);
  return samples;
}
