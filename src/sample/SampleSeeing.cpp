#include "sample/SampleSeeing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sample/SampleDrawing.h"

namespace {

using namespace sample_detail;

// The sensor's hot pixels: about one in 10 000 anywhere, and three on each edge of the frame,
// where a test for a planet cut by the edge must not take them for one.
constexpr int kPixelsPerHotPixel = 10000;
constexpr int kHotPixelsPerEdge = 3;

// As TSplitMix::Normal, with the four uniforms summed as integers: one conversion, not four
// divisions, for the pixels of every frame.
double QuickNormal(TSplitMix& random) {
  const std::uint64_t bits = random.Next();
  const std::uint64_t sum =
      (bits & 0xFFFF) + (bits >> 16 & 0xFFFF) + (bits >> 32 & 0xFFFF) + (bits >> 48);
  return (static_cast<double>(sum) * (1.0 / 65535.0) - 2.0) * 1.7320508075688772;
}

// A normalised Gaussian of standard deviation `sigma`, from −radius to +radius.
std::vector<double> GaussianKernel(double sigma, int radius) {
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& k : kernel) k /= sum;
  return kernel;
}

// Blurs `image` (width × height × channels, interleaved) in place, rows then columns; light beyond
// its sides counts as none.
void Blur(std::vector<double>& image, int width, int height, int channels, double sigma) {
  const int radius = static_cast<int>(std::ceil(4 * sigma));
  const std::vector<double> kernel = GaussianKernel(sigma, radius);
  std::vector<double> out(image.size());
  auto pass = [&](int count, int length, std::ptrdiff_t lineStep, std::ptrdiff_t step) {
    for (int line = 0; line < count; ++line)
      for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c) {
          double sum = 0;
          const int first = std::max(0, i - radius), last = std::min(length - 1, i + radius);
          for (int j = first; j <= last; ++j)
            sum += kernel[j - i + radius] * image[line * lineStep + j * step + c];
          out[line * lineStep + i * step + c] = sum;
        }
    image.swap(out);
  };
  pass(height, width, static_cast<std::ptrdiff_t>(width) * channels, channels);
  pass(width, height, channels, static_cast<std::ptrdiff_t>(width) * channels);
}

}  // namespace

namespace sample_detail {

std::vector<THotPixel> SeeingHotPixels(int width, int height, std::uint32_t seed) {
  TSplitMix random = FrameRandom(seed, -1, 4);
  auto below = [&random](int n) { return static_cast<int>(random.Uniform() * n); };
  auto value = [&random] { return static_cast<std::uint8_t>(120 + random.Uniform() * 135); };
  std::vector<THotPixel> hot;
  const int anywhere = width * height / kPixelsPerHotPixel;
  for (int i = 0; i < anywhere; ++i) hot.push_back({below(width), below(height), value()});
  for (int i = 0; i < kHotPixelsPerEdge; ++i) {
    hot.push_back({below(width), 0, value()});
    hot.push_back({below(width), height - 1, value()});
    hot.push_back({0, below(height), value()});
    hot.push_back({width - 1, below(height), value()});
  }
  // Two side by side on the top edge: still no planet.
  const int x = 1 + below(width - 2);
  hot.push_back({x, 0, value()});
  hot.push_back({x + 1, 0, value()});
  return hot;
}

void DrawSeeingFrame(const TSeeingDisk& planet, std::int32_t index, bool colour, std::uint32_t seed,
                     const std::vector<THotPixel>& hotPixels, int w, int h, TBitmap& frame) {
  frame.SetPixelFormat(TPixelFormat::pf24bit);
  frame.SetSize(w, h);
  const int channels = colour ? 3 : 1;
  const double r = planet.Radius;
  const double rotation = 0.004 * index;

  // The sharp disk in a box around it that holds its blurred light; the box may reach beyond the
  // frame, whose pixels then still get the light that the blur carries in.
  const int margin = static_cast<int>(std::ceil(4 * planet.Blur)) + 2;
  const int left = static_cast<int>(std::floor(planet.X - r)) - margin;
  const int top = static_cast<int>(std::floor(planet.Y - r * kOblateness)) - margin;
  const int boxWidth = static_cast<int>(2 * r) + 2 * margin + 2;
  const int boxHeight = static_cast<int>(2 * r * kOblateness) + 2 * margin + 2;
  std::vector<double> light(static_cast<std::size_t>(boxWidth) * boxHeight * channels, 0.0);
  for (int by = 0; by < boxHeight; ++by)
    for (int bx = 0; bx < boxWidth; ++bx) {
      const double dx = (left + bx - planet.X) / r, dy = (top + by - planet.Y) / (r * kOblateness);
      const double d = std::sqrt(dx * dx + dy * dy);
      // A pixel on the limb is half covered; the blur does all the softening.
      const double coverage = std::clamp((1 - d) * r + 0.5, 0.0, 1.0);
      if (coverage <= 0) continue;
      const double mu = std::sqrt(std::max(0.0, 1 - std::min(d, 1.0) * std::min(d, 1.0)));
      const double level = kPeak * (1 - kLimbDarkening * (1 - mu)) * planet.Brightness * coverage;
      const TRgb c = SurfaceColour(dx, dy, mu, rotation, true);
      double* out = &light[(static_cast<std::size_t>(by) * boxWidth + bx) * channels];
      if (channels == 3) {
        out[0] = level * c.B;
        out[1] = level * c.G;
        out[2] = level * c.R;
      } else {
        out[0] = level * (0.3 * c.R + 0.59 * c.G + 0.11 * c.B);  // what a mono camera sees
      }
    }
  Blur(light, boxWidth, boxHeight, channels, planet.Blur);

  // The sensor: the sky's glow, shot noise that grows with the light, and read noise.
  TSplitMix random = FrameRandom(seed, index, 2);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = frame.ScanLine(y);
    const int by = y - top;
    for (int x = 0; x < w; ++x) {
      const int bx = x - left;
      const bool inBox = by >= 0 && by < boxHeight && bx >= 0 && bx < boxWidth;
      std::uint8_t* pixel = row + 3 * x;
      for (int c = 0; c < channels; ++c) {
        const double signal =
            inBox ? light[(static_cast<std::size_t>(by) * boxWidth + bx) * channels + c] : 0.0;
        // Shot noise and read noise are independent: their variances add.
        const double variance =
            kDiskNoise * kDiskNoise * std::max(0.0, signal) / kPeak + kSkyNoise * kSkyNoise;
        pixel[c] = ToByte(kSkyLevel + signal + std::sqrt(variance) * QuickNormal(random));
      }
      if (channels == 1) pixel[1] = pixel[2] = pixel[0];
    }
  }
  for (const THotPixel& hot : hotPixels) {
    std::uint8_t* pixel = frame.ScanLine(hot.Y) + 3 * hot.X;
    for (int c = 0; c < 3; ++c) pixel[c] = std::max(pixel[c], hot.Value);
  }
}

}  // namespace sample_detail
