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
// Sixteen samples of an 8-bit grey row from p = green + 2·i: a 32-byte load holds them in the low
// bytes of its 16-bit lanes (with the right neighbours in the high bytes). As 16-bit values in two
// vectors, 0 where they are at or below the threshold.
template <bool ThreePixel>
inline void SixteenSamples(const std::uint8_t* p, __m128i limit, __m128i& va, __m128i& vb) {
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
  va = _mm_and_si128(va, _mm_cmpgt_epi16(va, limit));
  vb = _mm_and_si128(vb, _mm_cmpgt_epi16(vb, limit));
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

// The samples of an 8-bit grey row, sixteen at a time; a row of sixteen or more that does not end
// on a multiple of sixteen ends with the sixteen last samples, those counted already left out.
template <bool ThreePixel>
void SumGreySse2(const std::uint8_t* green, int samples, std::int32_t threshold, TRowSums& sums) {
  const __m128i limit = _mm_set1_epi16(static_cast<std::int16_t>(threshold));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i step = _mm_set1_epi16(16);
  const __m128i lanes0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lanes1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  const int whole = samples / 16 * 16;
  for (int start = 0; start < whole; start += Block) {
    const int stop = std::min(whole, start + Block);
    __m128i index0 = lanes0, index1 = lanes1;
    __m128i weight = _mm_setzero_si128(), moment = _mm_setzero_si128();
    for (int i = start; i < stop; i += 16) {
      __m128i va, vb;
      SixteenSamples<ThreePixel>(green + 2 * i, limit, va, vb);
      weight = _mm_add_epi32(weight, _mm_madd_epi16(_mm_add_epi16(va, vb), ones));
      moment = _mm_add_epi32(moment,
                             _mm_add_epi32(_mm_madd_epi16(va, index0), _mm_madd_epi16(vb, index1)));
      index0 = _mm_add_epi16(index0, step);
      index1 = _mm_add_epi16(index1, step);
    }
    AddLanes(weight, moment, start, sums);
  }
  if (whole == samples) return;
  if (samples < 16) return SumScalar<1, ThreePixel>(green, 0, samples, threshold, sums);
  const int first = samples - 16;
  __m128i va, vb;
  SixteenSamples<ThreePixel>(green + 2 * first, limit, va, vb);
  const __m128i counted = _mm_set1_epi16(static_cast<std::int16_t>(whole - first));
  va = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes0), va);
  vb = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes1), vb);
  AddLanes(_mm_madd_epi16(_mm_add_epi16(va, vb), ones),
           _mm_add_epi32(_mm_madd_epi16(va, lanes0), _mm_madd_epi16(vb, lanes1)), first, sums);
}
#endif

#if defined(__SSE2__)
// Wider pixels: their samples are gathered, a block at a time, into 16-bit values, whose low bytes
// the grey rows' vector sums take as they take a grey row's even bytes (x86 is little-endian). The
// gathering is a load and a store per sample; summing them in place would cost a compare, a select
// and a multiply each.
template <int PixelBytes, bool ThreePixel>
void SumGathered(const std::uint8_t* green, int samples, std::int32_t threshold, TRowSums& sums) {
  constexpr int Gather = 1024;
  alignas(16) std::uint16_t values[Gather];
  for (int start = 0; start < samples; start += Gather) {
    const int count = std::min(Gather, samples - start);
    const std::uint8_t* in = green + 2 * PixelBytes * start;
    for (int i = 0; i < count; ++i)
      values[i] =
          static_cast<std::uint16_t>(Sample<PixelBytes, ThreePixel>(in + 2 * PixelBytes * i));
    TRowSums block;
    SumGreySse2<false>(reinterpret_cast<const std::uint8_t*>(values), count, threshold, block);
    sums.Weight += block.Weight;
    sums.Moment += block.Moment + static_cast<std::int64_t>(start) * block.Weight;
  }
}
#endif

template <int PixelBytes, bool ThreePixel>
TRowSums SumRow(const std::uint8_t* row, int samples, std::int32_t threshold) {
  TRowSums sums;
  const int greenOffset = PixelBytes == 1 ? 0 : 1;
  const std::uint8_t* green = row + PixelBytes * FirstSampledColumn + greenOffset;
#if defined(__SSE2__)
  if constexpr (PixelBytes == 1) {
    SumGreySse2<ThreePixel>(green, samples, threshold, sums);
  } else {
    SumGathered<PixelBytes, ThreePixel>(green, samples, threshold, sums);
  }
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
