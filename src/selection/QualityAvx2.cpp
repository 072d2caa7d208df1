#include "selection/QualityAvx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#define VORLISK_AVX2 __attribute__((target("avx2")))

namespace quality_detail {
namespace {

// 16-bit lanes in a vector.
constexpr int kLanes = 16;
// Every row is kept with this many spare samples after its end, so that the loops may work in
// whole vectors past it; where a sum reads them they are zero.
constexpr int kSpare = 3 * kLanes;
// The 32-bit sums of neighbouring samples' products take at most 2 × 255² a lane and vector;
// 2¹³ vectors stay below 2³¹, after which they go into 64 bits.
constexpr int kStretch = (1 << 13) * kLanes;

VORLISK_AVX2 inline __m256i Wide(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
VORLISK_AVX2 inline __m256i Load(const std::int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VORLISK_AVX2 inline __m256i Load(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VORLISK_AVX2 inline void Store(std::int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VORLISK_AVX2 inline __m256i Load(const std::int64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VORLISK_AVX2 inline void Store(std::int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VORLISK_AVX2 inline void Store(std::int64_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VORLISK_AVX2 inline std::int64_t SumOf64(__m256i v) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
}
// The sum of eight non-negative 32-bit lanes.
VORLISK_AVX2 inline std::uint64_t SumOf32(__m256i v) {
  const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                        _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
  return static_cast<std::uint64_t>(SumOf64(wide));
}

// The contrast's sums of one row of samples (`above` the row before it, zeros for the first), and
// the blur down of the row two above it into `blurredDown`, from `twoAbove` and `fourAbove`, which
// reuses the samples loaded for the sums. Samples are at most 255, the blur down at most 4 × 255.
VORLISK_AVX2 void AddSampleRow(const std::uint8_t* row, const std::uint8_t* above,
                               const std::uint8_t* twoAbove, const std::uint8_t* fourAbove, int w,
                               bool first, bool last, TContrastSums& s, std::int16_t* blurredDown) {
  // Sums of absolute differences from zero add up the bytes in 64-bit lanes.
  __m256i rowSum = _mm256_setzero_si256();
  for (int x = 0; x < w; x += 2 * kLanes)
    rowSum = _mm256_add_epi64(
        rowSum, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)),
                                _mm256_setzero_si256()));
  // Products of samples (at most 255² each) in pairs to a 32-bit lane. The sample after the
  // row's end is a spare zero, so the last column adds no product across.
  for (int start = 0; start < w; start += kStretch) {
    const int end = std::min(w, start + kStretch);
    __m256i across = _mm256_setzero_si256(), down = _mm256_setzero_si256();
    for (int x = start; x < end; x += kLanes) {
      const __m256i v = Wide(row + x);
      across = _mm256_add_epi32(across, _mm256_madd_epi16(v, Wide(row + x + 1)));
      down = _mm256_add_epi32(down, _mm256_madd_epi16(v, Wide(above + x)));
      Store(blurredDown + x, _mm256_add_epi16(_mm256_add_epi16(Wide(fourAbove + x), v),
                                              _mm256_slli_epi16(Wide(twoAbove + x), 1)));
    }
    s.Across += SumOf32(across);
    s.Down += SumOf32(down);
  }
  const auto sum = static_cast<std::uint64_t>(SumOf64(rowSum));
  s.All += sum;
  s.FirstColumn += row[0];
  s.LastColumn += row[w - 1];
  if (first) s.FirstRow = sum;
  if (last) s.LastRow = sum;
}

// The blocks' sums of the Laplacians' products, kBlock rows at a time. Each 32-bit lane of
// _mm256_madd_epi16 holds two neighbouring columns' products, so a 128-bit half holds one
// block's row. A Laplacian is at most 4 × 4 080 = 16 320 either way, so the sum of its two
// neighbours fits 16 bits (±32 640), a product with it 16 320 × 32 640 < 2²⁹, two products 2³⁰,
// and those of two rows still fit 32 bits: the pairs of a row wait for the next row's, and both go
// into the block's four 64-bit sums together.
class TBlockRows {
 public:
  explicit TBlockRows(int width)
      : FWidth(width),
        FSums(static_cast<std::size_t>((width + kLanes - 1) / kLanes) * 8, 0),
        FWaiting(FSums.size(), 0) {}

  // The Laplacians of a row (`laplacian`, zero from column FWidth on) and of the row above (zeros
  // for the first row, which has none: `withAbove` false).
  VORLISK_AVX2 void AddRow(const std::int16_t* laplacian, const std::int16_t* above, bool withAbove,
                           TBlockScatter& scatter) {
    const bool second = FRows % 2 == 1;
    std::int32_t* waiting = FWaiting.data();
    std::int64_t* sums = FSums.data();
    for (int x = 0; x < FWidth; x += kLanes, waiting += 8, sums += 8) {
      const __m256i neighbours = _mm256_add_epi16(Load(laplacian + x + 1), Load(above + x));
      const __m256i pairs = _mm256_madd_epi16(Load(laplacian + x), neighbours);
      if (second)
        AddPairs(_mm256_add_epi32(pairs, Load(waiting)), sums);
      else
        Store(waiting, pairs);
    }
    ++FRows;
    FRowsWithAbove += withAbove ? 1 : 0;
    if (FRows == kBlock) Flush(scatter);
  }

  VORLISK_AVX2 void Flush(TBlockScatter& scatter) {
    if (FRows == 0) return;
    if (FRows % 2 == 1) {  // a last row without a second
      const std::int32_t* waiting = FWaiting.data();
      std::int64_t* sums = FSums.data();
      for (int x = 0; x < FWidth; x += kLanes, waiting += 8, sums += 8)
        AddPairs(Load(waiting), sums);
    }
    // The scatter's running sums kept in registers meanwhile; the same additions in the same
    // order.
    TBlockScatter blocks = scatter;
    for (int first = 0; first < FWidth; first += kBlock)
      blocks.Add(
          SumOf64(Load(FSums.data() + first / 2)),
          BlockCount(FRows, FRowsWithAbove, first, std::min(FWidth, first + kBlock), FWidth));
    scatter = blocks;
    std::fill(FSums.begin(), FSums.end(), 0);
    FRows = FRowsWithAbove = 0;
  }

 private:
  // Eight lanes of pairs of products, two blocks' rows, into their 64-bit sums.
  VORLISK_AVX2 static void AddPairs(__m256i pairs, std::int64_t* sums) {
    Store(sums, _mm256_add_epi64(Load(sums), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs))));
    Store(sums + 4, _mm256_add_epi64(Load(sums + 4),
                                     _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1))));
  }

  int FWidth;
  std::vector<std::int64_t> FSums;     // four a block
  std::vector<std::int32_t> FWaiting;  // the pairs of an odd row, eight for two blocks
  std::int64_t FRows = 0, FRowsWithAbove = 0;
};

}  // namespace

bool HasVectorSums8() {
  return __builtin_cpu_supports("avx2");
}

// Rows stream through in one pass, in five stages that each take a row the stage before made on
// the previous step: a row of samples is copied in; it adds to the contrast's sums and completes
// the blur down (1 2 1 of rows two apart) of the row two above it; that row is blurred across; the
// Laplacian of the row two above that is taken; then that row's products. A stage never reads
// what was stored a moment before (a vector load across two stores still on their way to the
// cache waits for both), and every row in flight stays in small rings in the first-level cache.
VORLISK_AVX2 void VectorSums8(const TMonoPlane<std::uint8_t>& plane, const TPixelRect& r,
                              TContrastSums& contrast, TBlockScatter& products) {
  const int w = r.Width, h = r.Height;
  const int lw = w - 2 * kReach;  // Laplacians across
  const std::size_t length = static_cast<std::size_t>(w) + kSpare;
  // Rows in flight: samples t - 5 to t, rows blurred down t - 4 and t - 3, blurred rows t - 9 to
  // t - 4, Laplacians t - 9 to t - 7 (at step t); the rings round up to powers of two, so that a
  // row's place is a mask away.
  constexpr int kSampleRows = 8, kDownRows = 2, kBlurredRows = 8, kLaplacianRows = 4;
  std::vector<std::uint8_t> samples(kSampleRows * length, 0), zeros(length, 0);
  std::vector<std::int16_t> noLaplacians(length, 0), down(kDownRows * length, 0),
      blurred(kBlurredRows * length, 0), laplacians(kLaplacianRows * length, 0);
  const auto sampleRow = [&](int y) { return samples.data() + (y & (kSampleRows - 1)) * length; };
  const auto downRow = [&](int y) { return down.data() + (y & (kDownRows - 1)) * length; };
  const auto blurredRow = [&](int y) { return blurred.data() + (y & (kBlurredRows - 1)) * length; };
  const auto laplacianRow = [&](int y) {
    return laplacians.data() + (y & (kLaplacianRows - 1)) * length;
  };
  TBlockRows blocks(lw);

  // The blur across is at most 16 × 255.
  const int steps = h + 4;  // until the last Laplacian's products
  for (int t = 0; t < steps; ++t) {
    if (t < h)
      std::memcpy(sampleRow(t), plane.Row(r.Top + t) + r.Left, static_cast<std::size_t>(w));

    if (const int y = t - 1; y >= 0 && y < h) {
      // The first rows blur down from rows before the part: places in the ring that are in use
      // by no stage, and a row blurred down that no stage takes.
      AddSampleRow(sampleRow(y), y > 0 ? sampleRow(y - 1) : zeros.data(), sampleRow(y - 2),
                   sampleRow(y - 4), w, y == 0, y + 1 == h, contrast, downRow(y - 2));
    }

    if (const int by = t - 4; by >= 2 && by < h - 2) {
      const std::int16_t* d = downRow(by);
      std::int16_t* b = blurredRow(by);
      for (int x = 2; x + 2 < w; x += kLanes)
        Store(b + x, _mm256_add_epi16(_mm256_add_epi16(Load(d + x - 2), Load(d + x + 2)),
                                      _mm256_slli_epi16(Load(d + x), 1)));
    }

    if (const int ly = t - 7; ly >= kReach && ly < h - kReach) {
      std::int16_t* l = laplacianRow(ly);
      const std::int16_t *up = blurredRow(ly - 2) + kReach, *mid = blurredRow(ly) + kReach,
                         *below = blurredRow(ly + 2) + kReach;
      for (int x = 0; x < lw; x += kLanes) {
        const __m256i sides =
            _mm256_add_epi16(_mm256_add_epi16(Load(up + x), Load(below + x)),
                             _mm256_add_epi16(Load(mid + x - 2), Load(mid + x + 2)));
        Store(l + x, _mm256_sub_epi16(sides, _mm256_slli_epi16(Load(mid + x), 2)));
      }
      // Past the last Laplacian the products read zeros: the last column has no right neighbour.
      std::fill(l + lw, l + lw + 2 * kLanes, std::int16_t{0});
    }

    if (const int ly = t - 8; ly >= kReach && ly < h - kReach)
      blocks.AddRow(laplacianRow(ly), ly > kReach ? laplacianRow(ly - 1) : noLaplacians.data(),
                    ly > kReach, products);
  }
  blocks.Flush(products);
}

}  // namespace quality_detail

#else

namespace quality_detail {

bool HasVectorSums8() {
  return false;
}

void VectorSums8(const TMonoPlane<std::uint8_t>&, const TPixelRect&, TContrastSums&,
                 TBlockScatter&) {}

}  // namespace quality_detail

#endif
