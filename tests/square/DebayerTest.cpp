// The debayer against a straightforward per-pixel convolution with the published kernel tables
// (exact, every pattern, 8 and 16 bits, odd sizes, borders, a row stride), against the colour
// image the mosaic was made from (close, and closer than bilinear interpolation), and on flat
// colour fields (exact, borders included).
#include "square/Debayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using TKernel = std::array<std::array<int, 5>, 5>;

// The four kernels of Malvar, He and Cutler (ICASSP 2004, figure 2), in sixteenths: their
// published weights in eighths, doubled so that the halves are whole.
constexpr TKernel GreenAtRedOrBlue = {
    {{0, 0, -2, 0, 0}, {0, 0, 4, 0, 0}, {-2, 4, 8, 4, -2}, {0, 0, 4, 0, 0}, {0, 0, -2, 0, 0}}};
// Red (or blue) at a green site whose row holds red (blue): the colour lies left and right.
constexpr TKernel ChromaAtGreenInItsRow = {
    {{0, 0, 1, 0, 0}, {0, -2, 0, -2, 0}, {-2, 8, 10, 8, -2}, {0, -2, 0, -2, 0}, {0, 0, 1, 0, 0}}};
// ... whose column holds it: the colour lies above and below.
constexpr TKernel ChromaAtGreenInItsColumn = {
    {{0, 0, -2, 0, 0}, {0, -2, 8, -2, 0}, {1, 0, 10, 0, 1}, {0, -2, 8, -2, 0}, {0, 0, -2, 0, 0}}};
// Red at a blue site, blue at a red one.
constexpr TKernel ChromaAtOtherChroma = {
    {{0, 0, -3, 0, 0}, {0, 4, 0, 4, 0}, {-3, 0, 12, 0, -3}, {0, 4, 0, 4, 0}, {0, 0, -3, 0, 0}}};

const TBayerPattern Patterns[] = {TBayerPattern::RGGB, TBayerPattern::GRBG, TBayerPattern::GBRG,
                                  TBayerPattern::BGGR};

// A picture of `width` × `height` pixels, each blue, green, red.
struct TImage {
  int Width = 0, Height = 0;
  std::vector<int> Samples;
  int& At(int x, int y, int c) {
    return Samples[3 * (static_cast<std::size_t>(y) * Width + x) + c];
  }
  int At(int x, int y, int c) const {
    return Samples[3 * (static_cast<std::size_t>(y) * Width + x) + c];
  }
};

enum { B = 0, G = 1, R = 2 };

// The colour site (x, y) measures: 'R', 'G' or 'B'.
char SiteColour(TBayerPattern pattern, int x, int y) {
  return BayerPatternName(pattern)[2 * (y % 2) + x % 2];
}
int Channel(char colour) {
  return colour == 'R' ? R : colour == 'G' ? G : B;
}

// A planet as a camera sees it, in [0, max]: a pale orange disc with a darkened limb and dark
// bands, its edge a step of about a pixel (as the optics blur it), on a dim sky of smooth colour
// gradients. Its edges are mostly changes of brightness, as on real planets; the correction by
// the other colours' detail, which these kernels add to bilinear interpolation, rests on that.
TImage TestImage(int width, int height, int maxValue) {
  TImage image{width, height, std::vector<int>(3 * static_cast<std::size_t>(width) * height)};
  const double cx = width * 0.45, cy = height * 0.55, radius = std::min(width, height) * 0.3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const std::array<double, 3> sky = {0.02 + 0.1 * v, 0.02 + 0.08 * u + 0.05 * v,
                                         0.02 + 0.1 * (1 - u)};
      const double r = std::hypot(x - cx, y - cy) / radius;
      const double inside = std::clamp((1 - r) * radius + 0.5, 0.0, 1.0);  // of the pixel
      const double shade =
          (1 - 0.4 * std::min(r * r, 1.0)) * (0.85 + 0.15 * std::sin((y - cy) * 1.3));
      const std::array<double, 3> planet = {0.55 * shade, 0.7 * shade, 0.85 * shade};
      for (int c = 0; c < 3; ++c)
        image.At(x, y, c) =
            static_cast<int>((inside * planet[c] + (1 - inside) * sky[c]) * maxValue + 0.5);
    }
  return image;
}

TImage FlatImage(int width, int height, std::array<int, 3> bgr) {
  TImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.Samples.insert(image.Samples.end(), bgr.begin(), bgr.end());
  return image;
}

std::vector<int> Mosaic(const TImage& image, TBayerPattern pattern) {
  std::vector<int> mosaic;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x)
      mosaic.push_back(image.At(x, y, Channel(SiteColour(pattern, x, y))));
  return mosaic;
}

// Sample i of a line of n, reflected about its ends without repeating them (n ≥ 3).
int Reflect(int i, int n) {
  return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;
}

struct TReference {
  TImage Image;
  int Clamped = 0;  // results that fell outside [0, max]
};

// The straightforward way: at every site, each missing colour by the kernel for it.
TReference ReferenceDebayer(const std::vector<int>& mosaic, int width, int height,
                            TBayerPattern pattern, int maxValue) {
  TReference out{{width, height, std::vector<int>(3 * mosaic.size())}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const char native = SiteColour(pattern, x, y);
      for (const char wanted : {'B', 'G', 'R'}) {
        int& result = out.Image.At(x, y, Channel(wanted));
        if (wanted == native) {
          result = mosaic[static_cast<std::size_t>(y) * width + x];
          continue;
        }
        const TKernel* kernel = &ChromaAtOtherChroma;
        if (wanted == 'G')
          kernel = &GreenAtRedOrBlue;
        else if (native == 'G')
          kernel = SiteColour(pattern, x + 1, y) == wanted ? &ChromaAtGreenInItsRow
                                                           : &ChromaAtGreenInItsColumn;
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            sum += (*kernel)[dy + 2][dx + 2] *
                   mosaic[static_cast<std::size_t>(Reflect(y + dy, height)) * width +
                          Reflect(x + dx, width)];
        const int rounded = static_cast<int>(std::floor(sum / 16.0 + 0.5));
        out.Clamped += rounded < 0 || rounded > maxValue;
        result = std::clamp(rounded, 0, maxValue);
      }
    }
  return out;
}

// Bilinear interpolation, the plain way to compare with: each missing colour the mean of the
// nearest sites that measured it (2 or 4), mirrored at the borders.
TImage BilinearDebayer(const std::vector<int>& mosaic, int width, int height,
                       TBayerPattern pattern) {
  TImage out{width, height, std::vector<int>(3 * mosaic.size())};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (const char wanted : {'B', 'G', 'R'}) {
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (SiteColour(pattern, x + dx + 2, y + dy + 2) == wanted &&
                (SiteColour(pattern, x, y) != wanted || (dx == 0 && dy == 0))) {
              sum += mosaic[static_cast<std::size_t>(Reflect(y + dy, height)) * width +
                            Reflect(x + dx, width)];
              ++count;
            }
        out.At(x, y, Channel(wanted)) = (sum + count / 2) / count;
      }
  return out;
}

// Debayer through the code under test, for 8 bits (maxValue 255) or 16.
TImage Debayered(const std::vector<int>& mosaic, int width, int height, TBayerPattern pattern,
                 int maxValue, std::ptrdiff_t stride = 0) {
  if (stride == 0) stride = width;
  TImage out{width, height, {}};
  // The rows lie `stride` apart; the samples between them hold junk that must not show.
  const auto laidOut = [&](auto sample) {
    using TSample = decltype(sample);
    std::vector<TSample> in(static_cast<std::size_t>(stride) * height, TSample(maxValue / 3));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        in[static_cast<std::size_t>(y) * stride + x] =
            static_cast<TSample>(mosaic[static_cast<std::size_t>(y) * width + x]);
    return in;
  };
  if (maxValue == 255) {
    const std::vector<std::uint8_t> in = laidOut(std::uint8_t{});
    std::vector<std::uint8_t> bgr(3 * mosaic.size());
    Debayer(in.data(), width, height, stride, pattern, bgr.data());
    out.Samples.assign(bgr.begin(), bgr.end());
  } else {
    const std::vector<std::uint16_t> in = laidOut(std::uint16_t{});
    std::vector<std::uint16_t> bgr(3 * mosaic.size());
    Debayer(in.data(), width, height, stride, pattern, maxValue, bgr.data());
    out.Samples.assign(bgr.begin(), bgr.end());
  }
  return out;
}

::testing::AssertionResult SameImage(const TImage& got, const TImage& wanted) {
  for (int y = 0; y < wanted.Height; ++y)
    for (int x = 0; x < wanted.Width; ++x)
      for (int c = 0; c < 3; ++c)
        if (got.At(x, y, c) != wanted.At(x, y, c))
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") "
                 << "BGR"[c] << " is " << got.At(x, y, c) << ", wanted " << wanted.At(x, y, c);
  return ::testing::AssertionSuccess();
}

// Root mean square difference over every sample, as a fraction of the full scale.
double RmsError(const TImage& a, const TImage& b, int maxValue) {
  double sum = 0;
  for (std::size_t i = 0; i < a.Samples.size(); ++i) {
    const double d = a.Samples[i] - b.Samples[i];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(a.Samples.size())) / maxValue;
}

struct TSize {
  const char* Name;
  int Width, Height, MaxValue;
  std::ptrdiff_t Stride = 0;
};

const TSize Sizes[] = {
    {"8 bits", 40, 30, 255},
    {"8 bits, odd sides", 23, 17, 255},
    {"8 bits, rows apart", 23, 17, 255, 31},
    {"12 bits", 40, 30, 4095},
    {"16 bits, odd sides", 23, 17, 65535},
    {"16 bits, rows apart", 40, 30, 65535, 45},
    {"the smallest that the reference mirrors", 3, 3, 255},
    // Rows long enough for several rounds of the widest vector code, and a tail.
    {"8 bits, wide", 203, 31, 255},
    {"16 bits, wide", 203, 31, 65535},
    // Rows of whole rounds, with no pixel left over.
    {"8 bits, whole rounds", 64, 9, 255},
    {"16 bits, whole rounds", 32, 24, 65535},
};

TEST(Debayer, MatchesThePublishedKernelsExactly) {
  for (const TSize& size : Sizes)
    for (const TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(std::string(size.Name) + ", " + BayerPatternName(pattern));
      const TImage original = TestImage(size.Width, size.Height, size.MaxValue);
      const std::vector<int> mosaic = Mosaic(original, pattern);
      const TReference reference =
          ReferenceDebayer(mosaic, size.Width, size.Height, pattern, size.MaxValue);
      if (size.Width > 3) {
        EXPECT_GT(reference.Clamped, 0);  // the kernels overshoot at the planet's edge
      }
      EXPECT_TRUE(
          SameImage(Debayered(mosaic, size.Width, size.Height, pattern, size.MaxValue, size.Stride),
                    reference.Image));
    }
}

TEST(Debayer, ComesCloseToTheOriginalAndCloserThanBilinear) {
  for (const int maxValue : {255, 65535})
    for (const TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(std::to_string(maxValue) + ", " + BayerPatternName(pattern));
      const TImage original = TestImage(64, 48, maxValue);
      const std::vector<int> mosaic = Mosaic(original, pattern);
      const double ours =
          RmsError(Debayered(mosaic, 64, 48, pattern, maxValue), original, maxValue);
      const double bilinear =
          RmsError(BilinearDebayer(mosaic, 64, 48, pattern), original, maxValue);
      EXPECT_LT(ours, 0.015);
      EXPECT_LT(ours, 0.8 * bilinear);
      std::printf("%s %d: RMS error %.4f, bilinear %.4f\n", BayerPatternName(pattern), maxValue,
                  ours, bilinear);
    }
}

TEST(Debayer, FlatColourFieldsComeBackExact) {
  const struct {
    int Width, Height, MaxValue;
    std::array<int, 3> Bgr;
  } cases[] = {
      {40, 30, 255, {30, 140, 250}},  {7, 5, 255, {255, 0, 255}},
      {2, 2, 255, {0, 255, 10}},      {3, 3, 4095, {4095, 100, 2000}},
      {9, 4, 65535, {0, 65535, 300}}, {2, 3, 65535, {65535, 65535, 65535}},
  };
  for (const auto& c : cases)
    for (const TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " +
                   BayerPatternName(pattern));
      const TImage flat = FlatImage(c.Width, c.Height, c.Bgr);
      EXPECT_TRUE(SameImage(
          Debayered(Mosaic(flat, pattern), c.Width, c.Height, pattern, c.MaxValue), flat));
    }
}

TEST(Debayer, ALineOneSiteWideKeepsItsSamplesAndReadsNothingOutside) {
  // Nothing lies beside such a line to interpolate from; it must only stay within its bounds
  // (the sanitizer build watches) and keep what each site measured.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{5, 1}})
    for (const TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " +
                   BayerPatternName(pattern));
      const TImage original = TestImage(width, height, 255);
      const TImage got = Debayered(Mosaic(original, pattern), width, height, pattern, 255);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const int c = Channel(SiteColour(pattern, x, y));
          EXPECT_EQ(got.At(x, y, c), original.At(x, y, c));
        }
    }
}

}  // namespace

// The 8-bit views made while debayering deep samples are the top 8 bits of the full result, 255
// where a sample above the depth (a hot pixel the kernels pass through) would not fit, whichever
// way the output rows run.
TEST(Debayer, ViewsOfDeepSamplesAreTheTopBitsOfTheFullResult) {
  for (const int depth : {9, 12, 16})
    for (const TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + BayerPatternName(pattern));
      const int width = 37, height = 11;
      std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(width) * height);
      for (std::size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<std::uint16_t>((i * 2654435761u >> 9) & ((1u << depth) - 1));
      mosaic[5 * width + 7] = 65535;  // above any depth below 16
      std::vector<std::uint16_t> full(3 * mosaic.size());
      Debayer(mosaic.data(), width, height, pattern, (1 << depth) - 1, full.data());
      std::vector<std::uint8_t> expected(full.size());
      for (std::size_t i = 0; i < full.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(std::min(full[i] >> (depth - 8), 255));
      const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
      std::vector<std::uint8_t> views(full.size());
      DebayerViews(mosaic.data(), width, height, width, pattern, depth, views.data());
      EXPECT_EQ(views, expected);
      // Rows bottom first.
      std::vector<std::uint8_t> flipped(full.size());
      DebayerViews(mosaic.data(), width, height, width, pattern, depth,
                   flipped.data() + (height - 1) * rowBytes,
                   -static_cast<std::ptrdiff_t>(rowBytes));
      for (int y = 0; y < height; ++y)
        EXPECT_TRUE(std::equal(flipped.begin() + (height - 1 - y) * rowBytes,
                               flipped.begin() + (height - y) * rowBytes,
                               expected.begin() + y * rowBytes))
            << "row " << y;
    }
}
