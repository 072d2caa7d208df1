#include "processing/CentroidSums.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How far inside every edge the centre must lie; fixed, whatever the radius.
constexpr double CentreMargin = 40.0;

// The first sampled column; the last is the largest even column at most width − 5.
constexpr int FirstSampledColumn = 2;

// Samples are summed in blocks short enough for 32-bit sums: a block's Σv·i stays below
// 255 · Block² / 2, about 5.3e8.
constexpr int Block = 2048;

// The sums of one row: Σv and Σv·i over the samples above the threshold, i the sample's number
// from the first sampled column (its column is 2 + 2i).
struct TRowSums {
  std::int64_t Weight = 0;
  std::int64_t Moment = 0;  // Σv·i
};

// A sample's value: the green byte, or with three pixels the rounded average of it and its two
// neighbours. The average of three integers is never an exact half, so rounding to nearest is
// (sum + 1) / 3 in integers.
template <int PixelBytes, bool ThreePixel>
inline std::int32_t Sample(const std::uint8_t* green) {
  if constexpr (ThreePixel)
    return (green[-PixelBytes] + green[0] + green[PixelBytes] + 1) / 3;
  else
    return green[0];
}

// Samples [first, end) of a row whose sample i lies at green + i · 2 · PixelBytes. Branch-free:
// a value at or below the threshold counts as 0.
template <int PixelBytes, bool ThreePixel>
void SumScalar(const std::uint8_t* green, int first, int end, std::int32_t threshold,
               TRowSums& sums) {
  for (int start = first; start < end; start += Block) {
    const int stop = std::min(end, start + Block);
    std::uint32_t w = 0, m = 0;
    for (int i = start; i < stop; ++i) {
      const std::int32_t v = Sample<PixelBytes, ThreePixel>(green + 2 * PixelBytes * i);
      const std::uint32_t kept = v > threshold ? static_cast<std::uint32_t>(v) : 0u;
      w += kept;
      m += kept * static_cast<std::uint32_t>(i - start);
    }
    sums.Weight += w;
    sums.Moment += m + static_cast<std::int64_t>(start) * w;
  }
}

#if defined(__SSE2__)
// Sixteen samples of an 8-bit grey row from p = green + 2·i as 16-bit values in two vectors: a
// 32-byte load holds them in the low bytes of its 16-bit lanes (with the right neighbours in the
// high bytes).
template <bool ThreePixel>
inline void GreySixteen(const std::uint8_t* p, __m128i& va, __m128i& vb) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  va = _mm_and_si128(a, lowBytes);
  vb = _mm_and_si128(b, lowBytes);
  if constexpr (ThreePixel) {
    // Left neighbours are the high bytes of a load one byte earlier; right ones the high bytes
    // here. The sum + 1 is at most 766, where x · 21846 >> 16 is x / 3 rounded down.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i la = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const __m128i lb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15));
    const __m128i third = _mm_set1_epi16(21846);
    va = _mm_add_epi16(_mm_add_epi16(va, _mm_srli_epi16(a, 8)),
                       _mm_add_epi16(_mm_and_si128(la, lowBytes), ones));
    vb = _mm_add_epi16(_mm_add_epi16(vb, _mm_srli_epi16(b, 8)),
                       _mm_add_epi16(_mm_and_si128(lb, lowBytes), ones));
    va = _mm_mulhi_epu16(va, third);
    vb = _mm_mulhi_epu16(vb, third);
  }
}

// The same for wider pixels, put into the lanes sample by sample: gathering them in memory first, a
// store and a load a sample, made a 16-bit capture's run 30 to 40 % slower.
template <int PixelBytes, bool ThreePixel>
inline void WideSixteen(const std::uint8_t* p, __m128i& va, __m128i& vb) {
  const auto at = [p](int k) {
    return static_cast<std::int16_t>(Sample<PixelBytes, ThreePixel>(p + 2 * PixelBytes * k));
  };
  va = _mm_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
  vb = _mm_setr_epi16(at(8), at(9), at(10), at(11), at(12), at(13), at(14), at(15));
}

// Adds the four 32-bit lanes of weight and moment to the sums, the samples' numbers counted from
// `start`.
inline void AddLanes(__m128i weight, __m128i moment, int start, TRowSums& sums) {
  alignas(16) std::uint32_t w[4], m[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), weight);
  _mm_store_si128(reinterpret_cast<__m128i*>(m), moment);
  const std::int64_t blockWeight = std::int64_t{w[0]} + w[1] + w[2] + w[3];
  sums.Weight += blockWeight;
  sums.Moment += std::int64_t{m[0]} + m[1] + m[2] + m[3] + start * blockWeight;
}

// The samples of a row, sixteen at a time (PixelBytes apart, as `green` + 2 · PixelBytes · i); a
// row of sixteen or more that does not end on a multiple of sixteen ends with its sixteen last
// samples, those counted already left out. Shorter rows go one sample at a time.
template <int PixelBytes, bool ThreePixel>
void SumSse2(const std::uint8_t* green, int samples, std::int32_t threshold, TRowSums& sums) {
  if (samples < 16) return SumScalar<PixelBytes, ThreePixel>(green, 0, samples, threshold, sums);
  const __m128i limit = _mm_set1_epi16(static_cast<std::int16_t>(threshold));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i step = _mm_set1_epi16(16);
  const __m128i lanes0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lanes1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  // Sixteen samples from sample i, 0 where they are at or below the threshold.
  const auto sixteen = [&](int i, __m128i& va, __m128i& vb) {
    const std::uint8_t* p = green + 2 * PixelBytes * i;
    if constexpr (PixelBytes == 1)
      GreySixteen<ThreePixel>(p, va, vb);
    else
      WideSixteen<PixelBytes, ThreePixel>(p, va, vb);
    va = _mm_and_si128(va, _mm_cmpgt_epi16(va, limit));
    vb = _mm_and_si128(vb, _mm_cmpgt_epi16(vb, limit));
  };
  const int whole = samples / 16 * 16;
  for (int start = 0; start < whole; start += Block) {
    const int stop = std::min(whole, start + Block);
    __m128i index0 = lanes0, index1 = lanes1;
    __m128i weight = _mm_setzero_si128(), moment = _mm_setzero_si128();
    for (int i = start; i < stop; i += 16) {
      __m128i va, vb;
      sixteen(i, va, vb);
      weight = _mm_add_epi32(weight, _mm_madd_epi16(_mm_add_epi16(va, vb), ones));
      moment = _mm_add_epi32(moment,
                             _mm_add_epi32(_mm_madd_epi16(va, index0), _mm_madd_epi16(vb, index1)));
      index0 = _mm_add_epi16(index0, step);
      index1 = _mm_add_epi16(index1, step);
    }
    AddLanes(weight, moment, start, sums);
  }
  if (whole == samples) return;
  const int first = samples - 16;
  __m128i va, vb;
  sixteen(first, va, vb);
  const __m128i counted = _mm_set1_epi16(static_cast<std::int16_t>(whole - first));
  va = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes0), va);
  vb = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes1), vb);
  AddLanes(_mm_madd_epi16(_mm_add_epi16(va, vb), ones),
           _mm_add_epi32(_mm_madd_epi16(va, lanes0), _mm_madd_epi16(vb, lanes1)), first, sums);
}
#endif

template <int PixelBytes, bool ThreePixel>
TRowSums SumRow(const std::uint8_t* row, int samples, std::int32_t threshold) {
  TRowSums sums;
  const int greenOffset = PixelBytes == 1 ? 0 : 1;
  const std::uint8_t* green = row + PixelBytes * FirstSampledColumn + greenOffset;
#if defined(__SSE2__)
  SumSse2<PixelBytes, ThreePixel>(green, samples, threshold, sums);
#else
  SumScalar<PixelBytes, ThreePixel>(green, 0, samples, threshold, sums);
#endif
  return sums;
}

using TRowSummer = TRowSums (*)(const std::uint8_t*, int, std::int32_t);

TRowSummer SummerFor(int pixelBytes, bool threePixel) {
  switch (pixelBytes) {
    case 1:
      return threePixel ? SumRow<1, true> : SumRow<1, false>;
    case 2:
      return threePixel ? SumRow<2, true> : SumRow<2, false>;
    default:
      return threePixel ? SumRow<3, true> : SumRow<3, false>;
  }
}

}  // namespace

TCentroidSums::TCentroidSums(const TFrameView& frame, std::int32_t threshold, bool threePixel)
    : FWidth(frame.Width),
      FHeight(frame.Height),
      FPixelBytes(frame.PixelBytes),
      FThreshold(std::clamp<std::int32_t>(threshold, -1, 255)),
      FThreePixel(threePixel) {
  // Largest even column at most width − 5; below the first column for frames under 7 wide.
  const int lastColumn = (FWidth - 5) & ~1;
  FSamples = lastColumn >= FirstSampledColumn ? (lastColumn - FirstSampledColumn) / 2 + 1 : 0;
}

void TCentroidSums::AddRow(const TFrameView& view, int y) {
  if (FSamples == 0) return;
  const TRowSums row = SummerFor(FPixelBytes, FThreePixel)(view.Row(y), FSamples, FThreshold);
  FWeight += row.Weight;
  // Column 2 + 2i: Σv·x = 2·Σv·i + 2·Σv.
  FMomentX += 2 * row.Moment + 2 * row.Weight;
  FMomentY += row.Weight * y;
}

TPlanetCentre TCentroidSums::Centre(double offset) const {
  TPlanetCentre centre;
  const double divisor = FWeight != 0 ? static_cast<double>(FWeight) : 1.0;
  centre.X = static_cast<double>(FMomentX) / divisor + offset;
  centre.Y = static_cast<double>(FMomentY) / divisor + offset;
  centre.Found = FWeight != 0;
  centre.Valid = centre.X >= CentreMargin && centre.X <= FWidth - 1 - CentreMargin &&
                 centre.Y >= CentreMargin && centre.Y <= FHeight - 1 - CentreMargin;
  return centre;
}
