#include "selection/Quality.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 200;

// A planet on its own: a banded disk with fine detail, blurred by `sigma` pixels, as light without
// the sky (values up to about 1).
std::vector<double> Planet(double sigma) {
  std::vector<double> light(kSide * kSide, 0.0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double dx = x - 100.5, dy = y - 98.5;
      if (dx * dx + dy * dy > 65.0 * 65.0) continue;
      light[y * kSide + x] =
          0.7 + 0.2 * std::sin(dy / 5.0) + 0.1 * std::sin(dx / 2.1 + dy / 3.3) * std::cos(dy / 1.7);
    }
  if (sigma <= 0) return light;
  const int reach = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i)
    sum += kernel[i + reach] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& k : kernel) k /= sum;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> out(light.size(), 0.0);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int i = -reach; i <= reach; ++i) {
          const int xx = pass == 0 ? x + i : x, yy = pass == 0 ? y : y + i;
          if (xx >= 0 && xx < kSide && yy >= 0 && yy < kSide)
            out[y * kSide + x] += kernel[i + reach] * light[yy * kSide + xx];
        }
    light.swap(out);
  }
  return light;
}

// Roughly normal noise of standard deviation 1, the same on every platform.
class TNoise {
 public:
  explicit TNoise(std::uint64_t seed) : FState(seed) {}
  double Next() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      FState = FState * 6364136223846793005ull + 1442695040888963407ull;
      sum += static_cast<double>(FState >> 40) / static_cast<double>(1ull << 24);
    }
    return (sum - 2.0) * 1.7320508075688772;
  }

 private:
  std::uint64_t FState;
};

// What a camera makes of the light: gain × light + sky + noise, rounded and clamped to maxValue.
template <typename TSample>
std::vector<TSample> Exposure(const std::vector<double>& light, double gain, double sky,
                              double noise, std::uint32_t maxValue, std::uint64_t seed = 1) {
  TNoise random(seed);
  std::vector<TSample> samples(light.size());
  for (std::size_t i = 0; i < light.size(); ++i) {
    const double v = std::round(gain * light[i] + sky + noise * random.Next());
    samples[i] = static_cast<TSample>(std::clamp(v, 0.0, static_cast<double>(maxValue)));
  }
  return samples;
}

template <typename TSample>
TMonoPlane<TSample> Plane(const std::vector<TSample>& samples) {
  return {samples.data(), kSide, kSide, kSide};
}

const TPixelRect kWhole{0, 0, kSide, kSide};

double Score8(const std::vector<std::uint8_t>& samples, const TPixelRect& part = kWhole) {
  return QualityScore(Plane(samples), part);
}

}  // namespace

TEST(QualityScore, SharperPlanetsScoreHigher) {
  double previous = INFINITY;
  for (const double sigma : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}) {
    SCOPED_TRACE(sigma);
    const double score = Score8(Exposure<std::uint8_t>(Planet(sigma), 150, 6, 3, 255));
    EXPECT_LT(score, previous);
    previous = score;
  }
  EXPECT_GT(previous, 0);
}

// A thin cloud, the sky's glow and the camera's depth change the light, not the detail.
TEST(QualityScore, TheSamePlanetScoresAlikeHoweverBrightOrDeep) {
  const std::vector<double> planet = Planet(1.2);
  const double reference = Score8(Exposure<std::uint8_t>(planet, 150, 6, 3, 255));
  struct Case {
    const char* name;
    double gain, sky, noise;
    std::uint32_t maxValue;  // 255: 8-bit samples
  };
  const Case cases[] = {
      {"dimmed to 40 % by cloud", 60, 6, 3, 255},
      {"dimmed to 70 % by cloud", 105, 6, 3, 255},
      {"a bright sky", 150, 40, 3, 255},
      {"12 bits in 16", 2400, 96, 48, 4095},
      {"16 bits", 38550, 1542, 771, 65535},
      {"16 bits, dimmed to half", 19275, 1542, 771, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double score =
        c.maxValue == 255
            ? Score8(Exposure<std::uint8_t>(planet, c.gain, c.sky, c.noise, 255))
            : QualityScore(
                  Plane(Exposure<std::uint16_t>(planet, c.gain, c.sky, c.noise, c.maxValue)),
                  kWhole, c.maxValue);
    EXPECT_NEAR(score / reference, 1.0, 0.08);
  }
}

// Where the square leaves the frame the caller fills it with black; that border must not count.
TEST(QualityScore, OnlyThePartInsideTheFrameIsRead) {
  const std::vector<std::uint8_t> planet = Exposure<std::uint8_t>(Planet(1.0), 150, 6, 3, 255);
  const TPixelRect parts[] = {
      {37, 0, kSide - 37, kSide},  // the frame's left edge cut the square
      {0, 0, kSide - 52, kSide},   // its right edge
      {0, 20, kSide, kSide - 20},  // its top edge
      {0, 0, kSide, kSide - 45},   // its bottom edge
      {61, 33, kSide - 61, kSide - 33},
  };
  for (const TPixelRect& part : parts) {
    SCOPED_TRACE(::testing::Message()
                 << part.Left << ", " << part.Top << ", " << part.Width << " x " << part.Height);
    double scores[3];
    for (int fill = 0; fill < 3; ++fill) {
      std::vector<std::uint8_t> square = planet;
      TNoise random(fill);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
          if (x < part.Left || x >= part.Left + part.Width || y < part.Top ||
              y >= part.Top + part.Height)
            square[y * kSide + x] = fill == 0 ? 0
                                    : fill == 1
                                        ? 255
                                        : static_cast<std::uint8_t>(128 + 40 * random.Next());
      scores[fill] = Score8(square, part);
    }
    EXPECT_GT(scores[0], 0);
    EXPECT_EQ(scores[0], scores[1]);
    EXPECT_EQ(scores[0], scores[2]);
  }
}

// Noise has no detail to rank: a frame of it must not score by chance.
TEST(QualityScore, FlatSquaresAndNoiseAloneScoreZero) {
  const std::vector<double> dark(kSide * kSide, 0.0);
  EXPECT_EQ(Score8(Exposure<std::uint8_t>(dark, 0, 0, 0, 255)), 0);
  EXPECT_EQ(Score8(Exposure<std::uint8_t>(dark, 0, 100, 0, 255)), 0);
  EXPECT_EQ(Score8(Exposure<std::uint8_t>(dark, 0, 255, 0, 255)), 0);
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(Score8(Exposure<std::uint8_t>(dark, 0, 20, 3 + seed, 255, seed)), 0);
  }
  // A planet nearly hidden by cloud is noise too.
  EXPECT_EQ(Score8(Exposure<std::uint8_t>(Planet(2.0), 4, 6, 3, 255)), 0);
}

TEST(QualityScore, HotPixelsHardlyChangeTheScore) {
  std::vector<std::uint8_t> square = Exposure<std::uint8_t>(Planet(1.5), 150, 6, 3, 255);
  const double clean = Score8(square);
  TNoise random(7);
  for (int i = 0; i < 20; ++i) {
    const int x = static_cast<int>(100 + 28 * random.Next()),
              y = static_cast<int>(100 + 28 * random.Next());
    square[std::clamp(y, 0, kSide - 1) * kSide + std::clamp(x, 0, kSide - 1)] = 255;
  }
  EXPECT_NEAR(Score8(square) / clean, 1.0, 0.05);
}

TEST(QualityScore, PartsTooSmallOrOutsideScoreZeroAndOthersAreClipped) {
  const std::vector<std::uint8_t> planet = Exposure<std::uint8_t>(Planet(1.0), 150, 6, 3, 255);
  struct Case {
    const char* name;
    TPixelRect part;
    TPixelRect same;  // the part as clipped; empty when the score must be 0
  };
  const Case cases[] = {
      {"empty", {50, 50, 0, 0}, {}},
      {"9 x 9", {80, 80, 9, 9}, {}},
      {"9 high", {0, 80, kSide, 9}, {}},
      {"outside", {kSide, 0, 40, 40}, {}},
      {"negative size", {50, 50, -20, -20}, {}},
      {"far out", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {}},
      {"far out the other way", {INT_MIN, INT_MIN, 10, 10}, {}},
      {"reaching past every side", {-30, -40, kSide + 100, kSide + 100}, kWhole},
      {"as large as it gets", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {}},
      {"10 x 10", {95, 95, 10, 10}, {95, 95, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double score = Score8(planet, c.part);
    if (c.same.Width == 0)
      EXPECT_EQ(score, 0);
    else
      EXPECT_EQ(score, Score8(planet, c.same));
  }
  // Samples above the largest value count as it.
  const std::vector<std::uint16_t> deep =
      Exposure<std::uint16_t>(Planet(1.0), 3000, 100, 40, 65535);
  std::vector<std::uint16_t> clipped = deep;
  for (std::uint16_t& v : clipped) v = std::min<std::uint16_t>(v, 2000);
  EXPECT_EQ(QualityScore(Plane(deep), kWhole, 2000), QualityScore(Plane(clipped), kWhole, 2000));
}

// 8-bit samples take their own, faster way to the score; held in 16 bits (and clamped to the same
// 255) the same samples take the way every depth shares. Both must give the same bytes, also at
// the extremes where the narrow sums of the 8-bit way come closest to overflowing, and for parts
// whose width leaves a ragged end to the vectors.
TEST(QualityScore, EightBitSamplesScoreTheSameBytesAsSixteenBitOnes) {
  const std::vector<double> planet = Planet(1.0);
  TNoise random(3);
  // Patterns of full black and white (the steepest edges the blur and the Laplacian can see).
  const auto pattern = [&](auto white) {
    std::vector<std::uint8_t> samples(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) samples[y * kSide + x] = white(x, y) ? 255 : 0;
    return samples;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
  };
  const Case cases[] = {
      {"a planet", Exposure<std::uint8_t>(planet, 150, 6, 3, 255)},
      {"a planet at full light", Exposure<std::uint8_t>(planet, 400, 0, 3, 255)},
      {"noise", Exposure<std::uint8_t>(std::vector<double>(kSide * kSide), 0, 128, 60, 255, 5)},
      {"lone white pixels on each grid",
       pattern([](int x, int y) { return x % 4 < 2 && y % 4 < 2 && (x / 4 + y / 4) % 2 == 0; })},
      {"a checkerboard of 2 x 2", pattern([](int x, int y) { return (x / 2 + y / 2) % 2 == 0; })},
      {"stripes across", pattern([](int, int y) { return y % 4 < 2; })},
      {"random black and white", pattern([&](int, int) { return random.Next() > 0; })},
  };
  const TPixelRect parts[] = {kWhole,           {0, 0, 10, 10},    {3, 5, 17, 11},
                              {7, 1, 31, 40},   {50, 60, 33, 100}, {1, 2, kSide - 1, kSide - 5},
                              {40, 0, 145, 57}, {9, 9, 24, 23}};
  for (const Case& c : cases) {
    const std::vector<std::uint16_t> deep(c.samples.begin(), c.samples.end());
    for (const TPixelRect& part : parts) {
      SCOPED_TRACE(::testing::Message() << c.name << " over " << part.Left << ", " << part.Top
                                        << ", " << part.Width << " x " << part.Height);
      const double score = Score8(c.samples, part);
      EXPECT_EQ(score, QualityScore(Plane(deep), part, 255));
    }
  }
}
