#include "processing/Quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The blur and the Laplacian each reach two pixels out.
constexpr int kReach = 4;
// The blur multiplies by 4 along each axis.
constexpr double kBlurGain = 16;
// How many standard errors are taken off the mean product: detail the noise could have made up.
constexpr double kStandardErrors = 3;

TPixelRect Clipped(const TPixelRect& r, int width, int height) {
  const long long left = std::max(r.Left, 0), top = std::max(r.Top, 0);
  const long long right = std::min<long long>(static_cast<long long>(r.Left) + r.Width, width);
  const long long bottom = std::min<long long>(static_cast<long long>(r.Top) + r.Height, height);
  return {static_cast<int>(left), static_cast<int>(top),
          static_cast<int>(std::max(0LL, right - left)),
          static_cast<int>(std::max(0LL, bottom - top))};
}

// The planet's contrast in the part: the square root of the covariance of neighbouring samples
// (across and down). It grows in step with the light, whatever the sky adds to every sample, and
// as the noise of neighbours is independent, the noise adds nothing to it. (The mean less a low
// percentile would take in the noise of the sky, and mark a dimmed frame down.)
template <typename TSample>
double Contrast(const TMonoPlane<TSample>& plane, const TPixelRect& r, std::uint32_t maxValue) {
  // Sums of the pairs' first samples, second samples and products, across and down.
  std::int64_t first[2] = {0, 0}, second[2] = {0, 0}, products[2] = {0, 0};
  const auto value = [maxValue](TSample v) {
    return static_cast<std::int64_t>(std::min<std::uint32_t>(v, maxValue));
  };
  for (int y = r.Top; y < r.Top + r.Height; ++y) {
    const TSample* row = plane.Row(y) + r.Left;
    const TSample* below = y + 1 < r.Top + r.Height ? plane.Row(y + 1) + r.Left : nullptr;
    for (int x = 0; x < r.Width; ++x) {
      const std::int64_t v = value(row[x]);
      if (x + 1 < r.Width) {
        const std::int64_t right = value(row[x + 1]);
        first[0] += v;
        second[0] += right;
        products[0] += v * right;
      }
      if (below) {
        const std::int64_t down = value(below[x]);
        first[1] += v;
        second[1] += down;
        products[1] += v * down;
      }
    }
  }
  const double pairs[2] = {static_cast<double>(r.Width - 1) * r.Height,
                           static_cast<double>(r.Width) * (r.Height - 1)};
  double covariance = 0;
  for (int k = 0; k < 2; ++k)
    covariance +=
        static_cast<double>(products[k]) / pairs[k] -
        static_cast<double>(first[k]) / pairs[k] * (static_cast<double>(second[k]) / pairs[k]);
  return covariance > 0 ? std::sqrt(covariance / 2) : 0.0;
}

// Rows of one stage, kept for as long as the next stage needs them.
template <int Count>
class TRowRing {
 public:
  explicit TRowRing(int width) : FValues(static_cast<std::size_t>(Count) * width), FWidth(width) {}
  std::int64_t* operator[](int y) {
    return FValues.data() + static_cast<std::size_t>(y % Count) * FWidth;
  }

 private:
  std::vector<std::int64_t> FValues;
  int FWidth;
};

struct TProducts {
  double Mean = 0;
  double StandardError = 0;
};

// The mean of the products and its standard error. Neighbouring products share pixels, so they
// are not independent; blocks of them some pixels apart nearly are. So products are summed in
// blocks of kBlock × kBlock, and the error follows from how the block sums scatter about the mean
// (the error of a mean over clusters).
class TBlockedMean {
 public:
  static constexpr int kBlockBits = 3;
  static constexpr int kBlock = 1 << kBlockBits;

  explicit TBlockedMean(int width) : FBlocks(static_cast<std::size_t>(width >> kBlockBits) + 1) {}

  // A product at column x (counted from the part's first Laplacian).
  void Add(int x, std::int64_t product) {
    TBlock& block = FBlocks[static_cast<std::size_t>(x >> kBlockBits)];
    block.Sum += product;
    ++block.Count;
  }
  // After row y (counted the same way).
  void EndRow(int y) {
    if ((y + 1) % kBlock == 0) Flush();
  }
  TProducts Result() {
    Flush();
    TProducts result;
    if (FCount == 0) return result;
    result.Mean = FTotal / FCount;
    if (FBlockCount < 2) return result;
    const double m = result.Mean;
    const double scatter =
        std::max(0.0, FSumSquares - 2 * m * FSumTimesCount + m * m * FCountSquares);
    result.StandardError =
        std::sqrt(scatter * FBlockCount / (FBlockCount - 1)) / static_cast<double>(FCount);
    return result;
  }

 private:
  struct TBlock {
    std::int64_t Sum = 0;
    std::int64_t Count = 0;
  };

  void Flush() {
    for (TBlock& block : FBlocks) {
      if (block.Count == 0) continue;
      const double sum = static_cast<double>(block.Sum), count = static_cast<double>(block.Count);
      FTotal += sum;
      FCount += count;
      FSumSquares += sum * sum;
      FSumTimesCount += sum * count;
      FCountSquares += count * count;
      ++FBlockCount;
      block = {};
    }
  }

  std::vector<TBlock> FBlocks;
  double FTotal = 0, FCount = 0, FSumSquares = 0, FSumTimesCount = 0, FCountSquares = 0;
  int FBlockCount = 0;
};

// The products of neighbouring Laplacians over the part. Rows stream through three stages, all on
// pixels two apart: the blur across, the blur down, the Laplacian.
template <typename TSample>
TProducts LaplacianProducts(const TMonoPlane<TSample>& plane, const TPixelRect& r,
                            std::uint32_t maxValue) {
  const int w = r.Width, h = r.Height;
  TRowRing<5> across(w), blurred(w);
  TRowRing<2> laplacian(w);
  TBlockedMean mean(w);
  for (int y = 0; y < h; ++y) {
    const TSample* row = plane.Row(r.Top + y) + r.Left;
    std::int64_t* a = across[y];
    for (int x = 2; x + 2 < w; ++x) {
      const auto v = [row, maxValue](int i) {
        return static_cast<std::int64_t>(std::min<std::uint32_t>(row[i], maxValue));
      };
      a[x] = v(x - 2) + 2 * v(x) + v(x + 2);
    }
    if (y < 4) continue;
    const int by = y - 2;  // the row now blurred down
    std::int64_t* b = blurred[by];
    const std::int64_t *a0 = across[by - 2], *a1 = across[by];
    for (int x = 2; x + 2 < w; ++x) b[x] = a0[x] + 2 * a1[x] + a[x];
    if (by < 6) continue;
    const int ly = by - 2;  // the row whose Laplacian is now known
    std::int64_t* l = laplacian[ly];
    const std::int64_t *up = blurred[ly - 2], *mid = blurred[ly];
    for (int x = kReach; x + kReach < w; ++x)
      l[x] = up[x] + b[x] + mid[x - 2] + mid[x + 2] - 4 * mid[x];

    for (int x = kReach; x + 1 + kReach < w; ++x) mean.Add(x - kReach, l[x] * l[x + 1]);
    if (ly > kReach) {
      const std::int64_t* above = laplacian[ly - 1];
      for (int x = kReach; x + kReach < w; ++x) mean.Add(x - kReach, l[x] * above[x]);
    }
    mean.EndRow(ly - kReach);
  }
  return mean.Result();
}

template <typename TSample>
double Score(const TMonoPlane<TSample>& square, const TPixelRect& inside, std::uint32_t maxValue) {
  const TPixelRect r = Clipped(inside, square.Width, square.Height);
  // At least two Laplacians across and down.
  if (r.Width < 2 * kReach + 2 || r.Height < 2 * kReach + 2 || maxValue == 0) return 0;
  const double contrast = Contrast(square, r, maxValue);
  if (!(contrast > 0)) return 0;
  const TProducts products = LaplacianProducts(square, r, maxValue);
  const double detail = products.Mean - kStandardErrors * products.StandardError;
  if (!(detail > 0)) return 0;
  return std::sqrt(detail) / kBlurGain / contrast;
}

}  // namespace

double QualityScore(const TMonoPlane<std::uint8_t>& square, const TPixelRect& inside) {
  return Score(square, inside, 255);
}

double QualityScore(const TMonoPlane<std::uint16_t>& square, const TPixelRect& inside,
                    std::uint32_t maxValue) {
  return Score(square, inside, std::min<std::uint32_t>(maxValue, 65535));
}
