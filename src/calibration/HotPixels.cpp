#include "calibration/HotPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "calibration/Parts.h"
#include "calibration/SampleRows.h"

namespace {

// How far above its neighbours, in noise deviations, a pixel must stand to be taken for hot, and
// the least standing in sample units whatever the noise (a noiseless synthetic dark).
constexpr float Deviations = 8;
constexpr float LeastStanding = 2;

// The values of the same-colour neighbours of (x, y) in a picture of `width` × `height` whose
// value at (x, y) is at(x, y), skipping those `skip` rejects; their number.
template <typename TAt, typename TSkip>
int Neighbours(int width, int height, bool mosaic, int x, int y, const TAt& at, const TSkip& skip,
               std::array<float, 8>& out) {
  const int step = mosaic ? 2 : 1;
  int n = 0;
  for (int dy = -step; dy <= step; dy += step)
    for (int dx = -step; dx <= step; dx += step) {
      if (dx == 0 && dy == 0) continue;
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= width || ny >= height || skip(nx, ny)) continue;
      out[static_cast<std::size_t>(n++)] = at(nx, ny);
    }
  return n;
}

// The highest value that a smooth surface through the same-colour pixels beside (x, y) reaches
// there: each line of two neighbours in one direction carried on to (x, y). A gradient that
// rises to the frame's edge (amp glow in a corner) or to a peak of the scene reaches it; a
// spike of one pixel does not. Lowest float when no line fits.
template <typename TAt>
float Extrapolated(int width, int height, bool mosaic, int x, int y, const TAt& at) {
  const int step = mosaic ? 2 : 1;
  float highest = std::numeric_limits<float>::lowest();
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int fx = x + 2 * dx * step, fy = y + 2 * dy * step;
      if (fx < 0 || fy < 0 || fx >= width || fy >= height) continue;
      highest = std::max(highest, 2 * at(x + dx * step, y + dy * step) - at(fx, fy));
    }
  return highest;
}

float Median(std::array<float, 8>& values, int n) {
  auto middle = values.begin() + n / 2;
  std::nth_element(values.begin(), middle, values.begin() + n);
  return *middle;
}

// A robust standard deviation of `values` (1.4826 × the median absolute value: they are
// differences whose median is about 0); reorders them.
float RobustDeviation(std::vector<float>& values) {
  if (values.empty()) return 0;
  for (float& v : values) v = std::fabs(v);
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return 1.4826f * *middle;
}

}  // namespace

THotPixelMap MakeHotPixelMap(int width, int height, bool mosaic,
                             std::vector<std::uint32_t> pixels) {
  THotPixelMap map;
  map.Width = width;
  map.Height = height;
  map.Mosaic = mosaic;
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  map.Pixels = std::move(pixels);
  map.Mask.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  map.RowStart.assign(static_cast<std::size_t>(height) + 1, 0);
  for (const std::uint32_t p : map.Pixels) {
    map.Mask[p] = 1;
    ++map.RowStart[p / static_cast<std::uint32_t>(width) + 1];
  }
  for (int y = 0; y < height; ++y)
    map.RowStart[static_cast<std::size_t>(y) + 1] += map.RowStart[static_cast<std::size_t>(y)];
  return map;
}

THotPixelMap HotPixelsFromDark(const TMasterFrame& dark, int threads) {
  const int width = dark.Width, height = dark.Height;
  const bool mosaic = dark.Mosaic();
  const auto at = [&dark](int x, int y) { return dark.At(x, y); };
  const auto none = [](int, int) { return false; };
  // Above the median of the neighbours: the noise is measured on that (on pixels spread over the
  // dark), and a pixel must stand so far above the surface through its neighbours too. Each part
  // of the dark gathers its own, joined in order.
  const std::size_t spread = (dark.Pixels.size() + 6) / 7;
  std::vector<std::vector<float>> standings(static_cast<std::size_t>(std::max(threads, 1)));
  ForEachPart(threads, spread, [&](int part, std::size_t begin, std::size_t end) {
    std::array<float, 8> around{};
    std::vector<float>& standing = standings[static_cast<std::size_t>(part)];
    for (std::size_t p = 7 * begin; p < 7 * end; p += 7) {
      const int x = static_cast<int>(p % static_cast<std::size_t>(width));
      const int y = static_cast<int>(p / static_cast<std::size_t>(width));
      if (const int n = Neighbours(width, height, mosaic, x, y, at, none, around); n > 0)
        standing.push_back(dark.At(x, y) - Median(around, n));
    }
  });
  std::vector<float> standing;
  for (const std::vector<float>& part : standings)
    standing.insert(standing.end(), part.begin(), part.end());
  const float limit = std::max(Deviations * RobustDeviation(standing), LeastStanding);
  std::vector<std::vector<std::uint32_t>> hotParts(standings.size());
  ForEachPart(
      threads, static_cast<std::size_t>(height), [&](int part, std::size_t begin, std::size_t end) {
        std::array<float, 8> around{};
        std::vector<std::uint32_t>& hot = hotParts[static_cast<std::size_t>(part)];
        const int step = mosaic ? 2 : 1;
        const auto w = static_cast<std::size_t>(width);
        for (int y = static_cast<int>(begin); y < static_cast<int>(end); ++y)
          for (int x = 0; x < width; ++x) {
            // Away from the edges all eight neighbours are there: most pixels stand no higher
            // than the least of them allows, told without gathering them.
            if (x >= step && x + step < width && y >= step && y + step < height) {
              const float* above = dark.Pixels.data() + static_cast<std::size_t>(y - step) * w;
              const float* here = above + step * w;
              const float* below = here + step * w;
              const float least =
                  std::min({above[x - step], above[x], above[x + step], here[x - step],
                            here[x + step], below[x - step], below[x], below[x + step]});
              if (here[x] - least <= limit) continue;
            }
            const int n = Neighbours(width, height, mosaic, x, y, at, none, around);
            if (n == 0) continue;
            // The median is at least the least neighbour: most pixels are settled
            // without it.
            const float value = dark.At(x, y);
            if (value - *std::min_element(around.begin(), around.begin() + n) <= limit ||
                value - Median(around, n) <= limit ||
                value - Extrapolated(width, height, mosaic, x, y, at) <= limit)
              continue;
            hot.push_back(static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(width) +
                          static_cast<std::uint32_t>(x));
          }
      });
  std::vector<std::uint32_t> hot;
  for (const std::vector<std::uint32_t>& part : hotParts)
    hot.insert(hot.end(), part.begin(), part.end());
  return MakeHotPixelMap(width, height, mosaic, std::move(hot));
}

THotPixelMap HotPixelsFromCapture(TVideoSource& capture, int sampleFrames) {
  const TVideoLayout& layout = capture.Layout();
  const int width = layout.Width, height = layout.Height;
  const bool mosaic = layout.Samples.Kind == TSampleKind::Bayer;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::uint32_t frames = capture.FrameCount();
  const int looks =
      static_cast<int>(std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(sampleFrames)));
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(layout.BytesNeeded));
  std::vector<std::uint16_t> picture(pixels);
  std::vector<std::uint16_t> above(pixels, 0);  // the looks in which each pixel stood out
  std::vector<float> differences;
  std::array<float, 8> around{};
  const auto none = [](int, int) { return false; };
  int looked = 0;
  for (int k = 0; k < looks; ++k) {
    const auto index = static_cast<std::int32_t>((static_cast<std::uint64_t>(k) * 2 + 1) * frames /
                                                 (2 * static_cast<std::uint64_t>(looks)));
    if (!capture.FrameReadable(index) ||
        !capture.ReadFrameBytes(index, 0, stored.size(), stored.data()))
      continue;
    for (int s = 0; s < height; ++s)
      DecodeRow(layout.Samples, stored.data() + static_cast<std::size_t>(s) * layout.RowStride,
                picture.data() + static_cast<std::size_t>(PictureRow(layout, s)) * width, width);
    const auto at = [&](int x, int y) {
      return static_cast<float>(picture[static_cast<std::size_t>(y) * width + x]);
    };
    // The noise, from the standing of pixels spread over the frame (most of them sky).
    differences.clear();
    for (std::size_t p = 0; p < pixels; p += 7) {
      const int x = static_cast<int>(p % width), y = static_cast<int>(p / width);
      const int n = Neighbours(width, height, mosaic, x, y, at, none, around);
      if (n > 0) differences.push_back(at(x, y) - Median(around, n));
    }
    const float limit = std::max(Deviations * RobustDeviation(differences), LeastStanding);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int n = Neighbours(width, height, mosaic, x, y, at, none, around);
        if (n < 3) continue;
        const float brightest = *std::max_element(around.begin(), around.begin() + n);
        if (at(x, y) - brightest > limit &&
            at(x, y) - Extrapolated(width, height, mosaic, x, y, at) > limit)
          ++above[static_cast<std::size_t>(y) * width + x];
      }
    ++looked;
  }
  std::vector<std::uint32_t> hot;
  for (std::size_t p = 0; p < pixels && looked > 0; ++p)
    if (2 * above[p] > looked) hot.push_back(static_cast<std::uint32_t>(p));
  return MakeHotPixelMap(width, height, mosaic, std::move(hot));
}

void ReplaceHotPixels(const THotPixelMap& map, std::uint16_t* samples, std::ptrdiff_t rowStep,
                      int top, int rows, int first, int end, int firstColumn, int endColumn) {
  const int width = map.Width;
  const auto sample = [&](int x, int y) -> std::uint16_t& {
    return samples[static_cast<std::ptrdiff_t>(y - top) * rowStep + x];
  };
  const auto at = [&](int x, int y) { return static_cast<float>(sample(x, y)); };
  // Neighbours outside the rows held count as missing, as hot ones do.
  const auto skip = [&](int x, int y) { return y < top || y >= top + rows || map.Hot(x, y); };
  std::array<float, 8> around{};
  for (int y = std::max(first, 0); y < std::min(end, map.Height); ++y)
    for (std::uint32_t i = map.RowStart[static_cast<std::size_t>(y)];
         i < map.RowStart[static_cast<std::size_t>(y) + 1]; ++i) {
      const int x = static_cast<int>(map.Pixels[i] % static_cast<std::uint32_t>(width));
      if (x < firstColumn || x >= endColumn) continue;
      const int n = Neighbours(width, map.Height, map.Mosaic, x, y, at, skip, around);
      if (n == 0) continue;
      sample(x, y) = static_cast<std::uint16_t>(std::lround(Median(around, n)));
    }
}
