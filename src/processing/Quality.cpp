#include "processing/Quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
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

// Integers wide enough for every stage. For 8-bit samples the blurred values stay below 4 080 and
// the Laplacians within ±16 320, so rows fit 16 bits and the sum of a Laplacian's two products fits
// 32: narrow enough for the compiler to work on many pixels at once. 16-bit samples need 64 bits.
template <typename TSample>
struct TStageTypes {
  using Row = std::int64_t;
  using Product = std::int64_t;
};
template <>
struct TStageTypes<std::uint8_t> {
  using Row = std::int16_t;
  using Product = std::int32_t;
};

// The planet's contrast in the part: the square root of the covariance of neighbouring samples
// (across and down). It grows in step with the light, whatever the sky adds to every sample, and
// as the noise of neighbours is independent, the noise adds nothing to it. (The mean less a low
// percentile would take in the noise of the sky, and mark a dimmed frame down.)
template <typename TSample>
double Contrast(const TMonoPlane<TSample>& plane, const TPixelRect& r, std::uint32_t maxValue) {
  // For 8-bit samples the sums over a stretch of kStretch pixels fit 32 bits (255² × 2¹⁵ < 2³¹),
  // which lets the compiler sum many pixels at once.
  using TRowSum = std::conditional_t<sizeof(TSample) == 1, std::int32_t, std::int64_t>;
  constexpr int kStretch = 1 << 15;
  using TValue = typename TStageTypes<TSample>::Row;
  const int w = r.Width;
  std::vector<TValue> current(static_cast<std::size_t>(w)), next(current.size());
  auto load = [&](int y, std::vector<TValue>& values) {
    const TSample* row = plane.Row(r.Top + y) + r.Left;
    for (int x = 0; x < w; ++x)
      values[x] = static_cast<TValue>(std::min<std::uint32_t>(row[x], maxValue));
  };
  // Sums over all samples, over the first and last column and row, and of the products of
  // neighbours across and down.
  // (All are sums of non-negative terms; 64 bits hold them for any plane that fits in memory.)
  std::uint64_t all = 0, firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  std::uint64_t across = 0, down = 0;
  load(0, current);
  for (int y = 0; y < r.Height; ++y) {
    const TValue* v = current.data();
    const bool last = y + 1 == r.Height;
    if (!last) load(y + 1, next);
    const TValue* below = next.data();
    std::uint64_t rowSum = 0;
    for (int first = 0; first < w; first += kStretch) {
      const int end = std::min(w, first + kStretch);
      TRowSum stretchSum = 0, stretchAcross = 0, stretchDown = 0;
      for (int x = first; x < end; ++x) stretchSum += v[x];
      for (int x = first; x < std::min(end, w - 1); ++x)
        stretchAcross += static_cast<TRowSum>(v[x]) * v[x + 1];
      if (!last)
        for (int x = first; x < end; ++x) stretchDown += static_cast<TRowSum>(v[x]) * below[x];
      rowSum += static_cast<std::uint64_t>(stretchSum);
      across += static_cast<std::uint64_t>(stretchAcross);
      down += static_cast<std::uint64_t>(stretchDown);
    }
    all += rowSum;
    firstColumn += v[0];
    lastColumn += v[w - 1];
    if (y == 0) firstRow = rowSum;
    if (last) lastRow = rowSum;
    current.swap(next);
  }
  // The covariance of the pairs (a, b): mean of a·b less the product of the means.
  const auto covariance = [](std::uint64_t products, std::uint64_t firsts, std::uint64_t seconds,
                             double pairs) {
    return static_cast<double>(products) / pairs -
           static_cast<double>(firsts) / pairs * (static_cast<double>(seconds) / pairs);
  };
  const double acrossPairs = static_cast<double>(w - 1) * r.Height;
  const double downPairs = static_cast<double>(w) * (r.Height - 1);
  const double sum = covariance(across, all - lastColumn, all - firstColumn, acrossPairs) +
                     covariance(down, all - lastRow, all - firstRow, downPairs);
  return sum > 0 ? std::sqrt(sum / 2) : 0.0;
}

// Rows of one stage, kept for as long as the next stage needs them.
template <typename TValue, int Count>
class TRowRing {
 public:
  explicit TRowRing(int width) : FValues(static_cast<std::size_t>(Count) * width), FWidth(width) {}
  TValue* operator[](int y) {
    return FValues.data() + static_cast<std::size_t>(y % Count) * FWidth;
  }

 private:
  std::vector<TValue> FValues;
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
//
// Rows are summed column by column (a loop the compiler turns into vector code) and the columns
// into blocks once per kBlock rows. 8-bit products (at most 2 × 16 320² each) are summed four rows
// to a column sum, which then fits 32 bits.
template <typename TProduct>
class TBlockedMean {
 public:
  static constexpr int kBlockBits = 3;
  static constexpr int kBlock = 1 << kBlockBits;
  static constexpr int kRowsPerSum = sizeof(TProduct) == 4 ? 4 : kBlock;

  explicit TBlockedMean(int width) : FWidth(width) {
    for (auto& columns : FColumns) columns.assign(static_cast<std::size_t>(width), 0);
  }

  // A row of Laplacians' products, `products[x]` the sum of those of the Laplacian in column x
  // (counted from the first) with its right neighbour (none for the last column) and, when
  // `withAbove`, with the one above. Blocks take their rows kBlock at a time.
  void AddRow(int y, const TProduct* products, bool withAbove) {
    TProduct* sums = FColumns[(y % kBlock) / kRowsPerSum].data();
    for (int x = 0; x < FWidth; ++x) sums[x] += products[x];
    ++FRows;
    FRowsWithAbove += withAbove ? 1 : 0;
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
  void Flush() {
    if (FRows == 0) return;
    for (int first = 0; first < FWidth; first += kBlock) {
      const int end = std::min(FWidth, first + kBlock);
      std::int64_t blockSum = 0;
      for (auto& columns : FColumns)
        for (int x = first; x < end; ++x) blockSum += columns[static_cast<std::size_t>(x)];
      // Every row gives a product with the right neighbour but in the last column; rows after
      // the first also one with the row above.
      const std::int64_t blockCount =
          FRows * ((end - first) - (end == FWidth ? 1 : 0)) + FRowsWithAbove * (end - first);
      if (blockCount == 0) continue;
      const double sum = static_cast<double>(blockSum), count = static_cast<double>(blockCount);
      FTotal += sum;
      FCount += count;
      FSumSquares += sum * sum;
      FSumTimesCount += sum * count;
      FCountSquares += count * count;
      ++FBlockCount;
    }
    for (auto& columns : FColumns) std::fill(columns.begin(), columns.end(), TProduct{0});
    FRows = FRowsWithAbove = 0;
  }

  int FWidth;
  std::vector<TProduct> FColumns[kBlock / kRowsPerSum];
  std::int64_t FRows = 0, FRowsWithAbove = 0;  // added since the last flush
  double FTotal = 0, FCount = 0, FSumSquares = 0, FSumTimesCount = 0, FCountSquares = 0;
  int FBlockCount = 0;
};

// The products of neighbouring Laplacians over the part. Rows stream through three stages, all on
// pixels two apart: the blur across, the blur down, the Laplacian.
template <typename TSample>
TProducts LaplacianProducts(const TMonoPlane<TSample>& plane, const TPixelRect& r,
                            std::uint32_t maxValue) {
  using TRow = typename TStageTypes<TSample>::Row;
  using TProduct = typename TStageTypes<TSample>::Product;
  const int w = r.Width, h = r.Height;
  const int lw = w - 2 * kReach;  // Laplacians across
  TRowRing<TRow, 5> across(w), blurred(w);
  TRowRing<TRow, 2> laplacian(w);
  std::vector<TProduct> products(static_cast<std::size_t>(lw));
  std::vector<TRow> clamped(static_cast<std::size_t>(w));
  TBlockedMean<TProduct> mean(lw);
  for (int y = 0; y < h; ++y) {
    const TSample* row = plane.Row(r.Top + y) + r.Left;
    for (int x = 0; x < w; ++x)
      clamped[x] = static_cast<TRow>(std::min<std::uint32_t>(row[x], maxValue));
    const TRow* v = clamped.data();
    TRow* a = across[y];
    for (int x = 2; x + 2 < w; ++x) a[x] = static_cast<TRow>(v[x - 2] + 2 * v[x] + v[x + 2]);
    if (y < 4) continue;
    const int by = y - 2;  // the row now blurred down
    TRow* b = blurred[by];
    const TRow *a0 = across[by - 2], *a1 = across[by];
    for (int x = 2; x + 2 < w; ++x) b[x] = static_cast<TRow>(a0[x] + 2 * a1[x] + a[x]);
    if (by < 6) continue;
    const int ly = by - 2;  // the row whose Laplacian is now known
    TRow* l = laplacian[ly] + kReach;
    const TRow *up = blurred[ly - 2] + kReach, *mid = blurred[ly] + kReach, *down = b + kReach;
    for (int x = 0; x < lw; ++x)
      l[x] = static_cast<TRow>(up[x] + down[x] + mid[x - 2] + mid[x + 2] - 4 * mid[x]);

    TProduct* p = products.data();
    for (int x = 0; x + 1 < lw; ++x) p[x] = static_cast<TProduct>(l[x]) * l[x + 1];
    p[lw - 1] = 0;
    const bool withAbove = ly > kReach;
    if (withAbove) {
      const TRow* above = laplacian[ly - 1] + kReach;
      for (int x = 0; x < lw; ++x) p[x] += static_cast<TProduct>(l[x]) * above[x];
    }
    mean.AddRow(ly - kReach, p, withAbove);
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

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Each stage is a loop over narrow integers: with 256-bit vectors, where the processor has them,
// the score takes about half the time. The whole score is inlined into each version.
#define VORLISK_SCORE_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORLISK_SCORE_CLONES
#endif

VORLISK_SCORE_CLONES
double QualityScore(const TMonoPlane<std::uint8_t>& square, const TPixelRect& inside) {
  return Score(square, inside, 255);
}

VORLISK_SCORE_CLONES
double QualityScore(const TMonoPlane<std::uint16_t>& square, const TPixelRect& inside,
                    std::uint32_t maxValue) {
  return Score(square, inside, std::min<std::uint32_t>(maxValue, 65535));
}
