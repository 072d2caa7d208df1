#include "selection/Quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

#include "selection/QualityAvx2.h"
#include "selection/QualitySums.h"

namespace {

using namespace quality_detail;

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

// The sums behind the planet's contrast in the part (Contrast).
template <typename TSample>
TContrastSums ContrastSums(const TMonoPlane<TSample>& plane, const TPixelRect& r,
                           std::uint32_t maxValue) {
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
  TContrastSums s;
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
      s.Across += static_cast<std::uint64_t>(stretchAcross);
      s.Down += static_cast<std::uint64_t>(stretchDown);
    }
    s.All += rowSum;
    s.FirstColumn += v[0];
    s.LastColumn += v[w - 1];
    if (y == 0) s.FirstRow = rowSum;
    if (last) s.LastRow = rowSum;
    current.swap(next);
  }
  return s;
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

// The products' block sums (TBlockScatter). Rows are summed column by column (a loop the compiler
// turns into vector code) and the columns into blocks once per kBlock rows. 8-bit products (at
// most 2 × 16 320² each) are summed four rows to a column sum, which then fits 32 bits.
template <typename TProduct>
class TBlockedMean {
 public:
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
    return FScatter.Result();
  }

 private:
  void Flush() {
    if (FRows == 0) return;
    for (int first = 0; first < FWidth; first += kBlock) {
      const int end = std::min(FWidth, first + kBlock);
      std::int64_t blockSum = 0;
      for (auto& columns : FColumns)
        for (int x = first; x < end; ++x) blockSum += columns[static_cast<std::size_t>(x)];
      FScatter.Add(blockSum, BlockCount(FRows, FRowsWithAbove, first, end, FWidth));
    }
    for (auto& columns : FColumns) std::fill(columns.begin(), columns.end(), TProduct{0});
    FRows = FRowsWithAbove = 0;
  }

  int FWidth;
  std::vector<TProduct> FColumns[kBlock / kRowsPerSum];
  std::int64_t FRows = 0, FRowsWithAbove = 0;  // added since the last flush
  TBlockScatter FScatter;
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

// The score from its sums over a part of `width` × `height`.
double ScoreOf(const TContrastSums& contrastSums, int width, int height,
               const TProducts& products) {
  const double contrast = Contrast(contrastSums, width, height);
  if (!(contrast > 0)) return 0;
  const double detail = products.Mean - kStandardErrors * products.StandardError;
  if (!(detail > 0)) return 0;
  return std::sqrt(detail) / kBlurGain / contrast;
}

// The part of `square` that is scored, or an empty one when it is too small to score: at least
// two Laplacians across and down.
TPixelRect ScoredPart(int width, int height, const TPixelRect& inside) {
  const TPixelRect r = Clipped(inside, width, height);
  if (r.Width < 2 * kReach + 2 || r.Height < 2 * kReach + 2) return {};
  return r;
}

template <typename TSample>
double Score(const TMonoPlane<TSample>& square, const TPixelRect& inside, std::uint32_t maxValue) {
  const TPixelRect r = ScoredPart(square.Width, square.Height, inside);
  if (r.Width == 0 || maxValue == 0) return 0;
  const TContrastSums contrastSums = ContrastSums(square, r, maxValue);
  if (!(Contrast(contrastSums, r.Width, r.Height) > 0)) return 0;
  return ScoreOf(contrastSums, r.Width, r.Height, LaplacianProducts(square, r, maxValue));
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Each stage is a loop over narrow integers: with 256-bit vectors, where the processor has them,
// the score takes about half the time. The whole score is inlined into each version.
#define VORLISK_SCORE_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORLISK_SCORE_CLONES
#endif

namespace {

VORLISK_SCORE_CLONES
double PortableScore8(const TMonoPlane<std::uint8_t>& square, const TPixelRect& inside) {
  return Score(square, inside, 255);
}

}  // namespace

double QualityScore(const TMonoPlane<std::uint8_t>& square, const TPixelRect& inside) {
  if (!HasVectorSums8()) return PortableScore8(square, inside);
  const TPixelRect r = ScoredPart(square.Width, square.Height, inside);
  if (r.Width == 0) return 0;
  TContrastSums contrast;
  TBlockScatter products;
  VectorSums8(square, r, contrast, products);
  return ScoreOf(contrast, r.Width, r.Height, products.Result());
}

VORLISK_SCORE_CLONES
double QualityScore(const TMonoPlane<std::uint16_t>& square, const TPixelRect& inside,
                    std::uint32_t maxValue) {
  return Score(square, inside, std::min<std::uint32_t>(maxValue, 65535));
}
