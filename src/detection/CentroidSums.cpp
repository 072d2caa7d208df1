#include "detection/CentroidSums.h"

#include <algorithm>

#include <bit>

#include "detection/MosaicCells.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORLISK_CENTRE_AVX2 1
#define VORLISK_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif

namespace {

// The first sampled column; the last is the largest even column at most width − 5.
constexpr int FirstSampledColumn = 2;

// Samples are summed in blocks short enough for 32-bit sums: a block's Σv·i stays below
// 255 · (Block + 16)² / 2, about 5.4e8 (the last block of a row may take up to fifteen samples
// more).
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

// Where the samples of a row come from. Each kind gives sample i one at a time (At) and, where it
// can, sixteen from sample i as 16-bit values in vectors: two of 128 bits (Sixteen, when Vector)
// or one of 256 (Sixteen256, when Wide). The vector forms read the bytes of the sixteen samples'
// pixels or cells, and at most the pixel after the last: still in the row, whose last sample
// lies at least four pixels before its end.

// Pixels of a row, sample i at green + 2 · PixelBytes · i.
template <int PixelBytes, bool ThreePixel>
struct TPixelSamples {
  static constexpr bool Vector = true;
  static constexpr bool Wide = PixelBytes == 1;
  const std::uint8_t* Green;

  std::int32_t At(int i) const {
    return Sample<PixelBytes, ThreePixel>(Green + 2 * PixelBytes * i);
  }
#if defined(__SSE2__)
  void Sixteen(int i, __m128i& va, __m128i& vb) const;
#endif
#if VORLISK_CENTRE_AVX2
  VORLISK_AVX2 __m256i Sixteen256(int i) const;
#endif
};

// The 2 × 2 cells of a mosaic of 8-bit samples, sample i the cell whose top-left sample is
// top[2i]: the sum of its four samples divided by 4.
struct TByteCells {
  static constexpr bool Vector = true;
  static constexpr bool Wide = true;
  const std::uint8_t* Top;
  const std::uint8_t* Below;

  std::int32_t At(int i) const {
    return static_cast<std::int32_t>(ByteCell(Top + 2 * i, Below + 2 * i));
  }
#if defined(__SSE2__)
  void Sixteen(int i, __m128i& va, __m128i& vb) const;
#endif
#if VORLISK_CENTRE_AVX2
  VORLISK_AVX2 __m256i Sixteen256(int i) const;
#endif
};

// The cells of a mosaic of 2-byte samples, sample i the cell at top[4i]: the sum of its four
// samples shifted to 8 bits, at most 255. Only little-endian samples go into vectors.
template <bool BigEndian>
struct TWordCells {
  static constexpr bool Vector = !BigEndian && std::endian::native == std::endian::little;
  static constexpr bool Wide = Vector;
  const std::uint8_t* Top;
  const std::uint8_t* Below;
  int Shift;

  std::int32_t At(int i) const {
    return static_cast<std::int32_t>(WordCell<BigEndian>(Top + 4 * i, Below + 4 * i, Shift));
  }
#if defined(__SSE2__)
  void Sixteen(int i, __m128i& va, __m128i& vb) const;
#endif
#if VORLISK_CENTRE_AVX2
  VORLISK_AVX2 __m256i Sixteen256(int i) const;
#endif
};

// Samples [first, end). Branch-free: a value at or below the threshold counts as 0.
template <class Source>
void SumScalar(const Source& source, int first, int end, std::int32_t threshold, TRowSums& sums) {
  for (int start = first; start < end; start += Block) {
    const int stop = std::min(end, start + Block);
    std::uint32_t w = 0, m = 0;
    for (int i = start; i < stop; ++i) {
      const std::int32_t v = source.At(i);
      const std::uint32_t kept = v > threshold ? static_cast<std::uint32_t>(v) : 0u;
      w += kept;
      m += kept * static_cast<std::uint32_t>(i - start);
    }
    sums.Weight += w;
    sums.Moment += m + static_cast<std::int64_t>(start) * w;
  }
}

#if defined(__SSE2__)
// An 8-bit grey row: a 32-byte load holds sixteen samples in the low bytes of its 16-bit lanes
// (with the right neighbours in the high bytes).
template <int PixelBytes, bool ThreePixel>
inline void TPixelSamples<PixelBytes, ThreePixel>::Sixteen(int i, __m128i& va, __m128i& vb) const {
  const std::uint8_t* p = Green + 2 * PixelBytes * i;
  if constexpr (PixelBytes == 1) {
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
  } else {
    // Wider pixels go into the lanes sample by sample: gathering them in memory first, a store and
    // a load a sample, made a 16-bit capture's run 30 to 40 % slower.
    const auto at = [p](int k) {
      return static_cast<std::int16_t>(Sample<PixelBytes, ThreePixel>(p + 2 * PixelBytes * k));
    };
    va = _mm_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    vb = _mm_setr_epi16(at(8), at(9), at(10), at(11), at(12), at(13), at(14), at(15));
  }
}

// Each 16-bit lane of a row's 32 bytes holds two samples of a cell: added to the lane below, the
// four divided by 4.
inline void TByteCells::Sixteen(int i, __m128i& va, __m128i& vb) const {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const auto cells = [&](int offset) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Top + 2 * i + offset));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Below + 2 * i + offset));
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_and_si128(t, lowBytes), _mm_srli_epi16(t, 8)),
                      _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)));
    return _mm_srli_epi16(sum, 2);
  };
  va = cells(0);
  vb = cells(16);
}

// Each 32-bit lane holds two samples of a cell; the shifted sums of four such lanes packed into
// 16-bit ones (saturated at 32767, then held to 255).
template <bool BigEndian>
inline void TWordCells<BigEndian>::Sixteen(int i, __m128i& va, __m128i& vb) const {
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  const __m128i most = _mm_set1_epi16(255);
  const __m128i count = _mm_cvtsi32_si128(Shift);
  const auto pairs = [&](const std::uint8_t* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_add_epi32(_mm_and_si128(x, lowWords), _mm_srli_epi32(x, 16));
  };
  const auto four = [&](int k) {
    const int offset = 4 * i + 16 * k;
    return _mm_srl_epi32(_mm_add_epi32(pairs(Top + offset), pairs(Below + offset)), count);
  };
  va = _mm_min_epi16(_mm_packs_epi32(four(0), four(1)), most);
  vb = _mm_min_epi16(_mm_packs_epi32(four(2), four(3)), most);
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

// The samples of a row, sixteen at a time; a row of sixteen or more that does not end on a
// multiple of sixteen ends with its sixteen last samples, those counted already left out, added to
// the last block's lanes. Shorter rows go one sample at a time.
template <class Source>
void SumSse2(const Source& source, int samples, std::int32_t threshold, TRowSums& sums) {
  if (samples < 16) return SumScalar(source, 0, samples, threshold, sums);
  const __m128i limit = _mm_set1_epi16(static_cast<std::int16_t>(threshold));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i step = _mm_set1_epi16(16);
  const __m128i lanes0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lanes1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  // Sixteen samples from sample i, 0 where they are at or below the threshold.
  const auto sixteen = [&](int i, __m128i& va, __m128i& vb) {
    source.Sixteen(i, va, vb);
    va = _mm_and_si128(va, _mm_cmpgt_epi16(va, limit));
    vb = _mm_and_si128(vb, _mm_cmpgt_epi16(vb, limit));
  };
  const int whole = samples / 16 * 16;
  for (int start = 0; start < whole; start += Block) {
    const int stop = std::min(whole, start + Block);
    __m128i index0 = lanes0, index1 = lanes1;
    __m128i weight = _mm_setzero_si128(), moment = _mm_setzero_si128();
    __m128i va, vb;
    for (int i = start; i < stop; i += 16) {
      sixteen(i, va, vb);
      weight = _mm_add_epi32(weight, _mm_madd_epi16(_mm_add_epi16(va, vb), ones));
      moment = _mm_add_epi32(moment,
                             _mm_add_epi32(_mm_madd_epi16(va, index0), _mm_madd_epi16(vb, index1)));
      index0 = _mm_add_epi16(index0, step);
      index1 = _mm_add_epi16(index1, step);
    }
    if (stop == whole && whole != samples) {
      const int first = samples - 16;
      sixteen(first, va, vb);
      const __m128i counted = _mm_set1_epi16(static_cast<std::int16_t>(whole - first));
      va = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes0), va);
      vb = _mm_andnot_si128(_mm_cmpgt_epi16(counted, lanes1), vb);
      const __m128i from = _mm_set1_epi16(static_cast<std::int16_t>(first - start));
      weight = _mm_add_epi32(weight, _mm_madd_epi16(_mm_add_epi16(va, vb), ones));
      moment =
          _mm_add_epi32(moment, _mm_add_epi32(_mm_madd_epi16(va, _mm_add_epi16(lanes0, from)),
                                              _mm_madd_epi16(vb, _mm_add_epi16(lanes1, from))));
    }
    AddLanes(weight, moment, start, sums);
  }
}
#endif

#if VORLISK_CENTRE_AVX2
VORLISK_AVX2 inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <int PixelBytes, bool ThreePixel>
VORLISK_AVX2 inline __m256i TPixelSamples<PixelBytes, ThreePixel>::Sixteen256(int i) const {
  static_assert(PixelBytes == 1);
  const std::uint8_t* p = Green + 2 * i;
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i a = Load32(p);
  if constexpr (ThreePixel) {
    // As with 128-bit vectors.
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_and_si256(a, lowBytes), _mm256_srli_epi16(a, 8)),
        _mm256_add_epi16(_mm256_and_si256(Load32(p - 1), lowBytes), _mm256_set1_epi16(1)));
    return _mm256_mulhi_epu16(sum, _mm256_set1_epi16(21846));
  } else {
    return _mm256_and_si256(a, lowBytes);
  }
}

// A byte multiply-add by ones adds the two samples of each 16-bit lane.
VORLISK_AVX2 inline __m256i TByteCells::Sixteen256(int i) const {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(Load32(Top + 2 * i), ones),
                                       _mm256_maddubs_epi16(Load32(Below + 2 * i), ones));
  return _mm256_srli_epi16(sum, 2);
}

// The sums of the two 2-byte samples in each 32-bit lane of 32 bytes.
VORLISK_AVX2 inline __m256i WordPairs(const std::uint8_t* p) {
  const __m256i x = Load32(p);
  return _mm256_add_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(x, 16));
}

// As with 128-bit vectors; packing works within each 128-bit half, so it leaves the quarters of
// cells 0–3, 8–11, 4–7, 12–15, put back in order after.
template <bool BigEndian>
VORLISK_AVX2 inline __m256i TWordCells<BigEndian>::Sixteen256(int i) const {
  const __m128i count = _mm_cvtsi32_si128(Shift);
  const std::uint8_t* top = Top + 4 * i;
  const std::uint8_t* below = Below + 4 * i;
  const __m256i first = _mm256_srl_epi32(_mm256_add_epi32(WordPairs(top), WordPairs(below)), count);
  const __m256i second =
      _mm256_srl_epi32(_mm256_add_epi32(WordPairs(top + 32), WordPairs(below + 32)), count);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
  return _mm256_min_epi16(packed, _mm256_set1_epi16(255));
}

// Adds the eight 32-bit lanes of weight and moment to the sums, as AddLanes.
VORLISK_AVX2 inline void AddLanes256(__m256i weight, __m256i moment, int start, TRowSums& sums) {
  alignas(32) std::uint32_t w[8], m[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), weight);
  _mm256_store_si256(reinterpret_cast<__m256i*>(m), moment);
  std::int64_t blockWeight = 0, blockMoment = 0;
  for (int k = 0; k < 8; ++k) {
    blockWeight += w[k];
    blockMoment += m[k];
  }
  sums.Weight += blockWeight;
  sums.Moment += blockMoment + start * blockWeight;
}

// The samples above the threshold; 0 for the others. (A lambda would not take on the target.)
VORLISK_AVX2 inline __m256i Kept(__m256i samples, __m256i limit) {
  return _mm256_and_si256(samples, _mm256_cmpgt_epi16(samples, limit));
}

// As SumSse2, sixteen samples in one vector.
template <class Source>
VORLISK_AVX2 void SumAvx2(const Source& source, int samples, std::int32_t threshold,
                          TRowSums& sums) {
  if (samples < 16) return SumScalar(source, 0, samples, threshold, sums);
  const __m256i limit = _mm256_set1_epi16(static_cast<std::int16_t>(threshold));
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i step = _mm256_set1_epi16(16);
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const int whole = samples / 16 * 16;
  for (int start = 0; start < whole; start += Block) {
    const int stop = std::min(whole, start + Block);
    __m256i index = lanes;
    __m256i weight = _mm256_setzero_si256(), moment = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int i = start; i < stop; i += 16) {
      const __m256i v = Kept(source.Sixteen256(i), limit);
      weight = _mm256_add_epi32(weight, _mm256_madd_epi16(v, ones));
      moment = _mm256_add_epi32(moment, _mm256_madd_epi16(v, index));
      index = _mm256_add_epi16(index, step);
    }
    if (stop == whole && whole != samples) {
      const int first = samples - 16;
      const __m256i counted = _mm256_set1_epi16(static_cast<std::int16_t>(whole - first));
      const __m256i v = _mm256_andnot_si256(_mm256_cmpgt_epi16(counted, lanes),
                                            Kept(source.Sixteen256(first), limit));
      const __m256i from = _mm256_set1_epi16(static_cast<std::int16_t>(first - start));
      weight = _mm256_add_epi32(weight, _mm256_madd_epi16(v, ones));
      moment = _mm256_add_epi32(moment, _mm256_madd_epi16(v, _mm256_add_epi16(lanes, from)));
    }
    AddLanes256(weight, moment, start, sums);
  }
}
#endif

// The sums of `samples` samples from `source`, in the widest vectors that it and the processor
// allow.
template <class Source>
TRowSums SumSamples(const Source& source, int samples, std::int32_t threshold, bool wideVectors) {
  TRowSums sums;
#if VORLISK_CENTRE_AVX2
  if constexpr (Source::Wide)
    if (wideVectors) {
      SumAvx2(source, samples, threshold, sums);
      return sums;
    }
#endif
  (void)wideVectors;
#if defined(__SSE2__)
  if constexpr (Source::Vector) {
    SumSse2(source, samples, threshold, sums);
    return sums;
  }
#endif
  SumScalar(source, 0, samples, threshold, sums);
  return sums;
}

template <int PixelBytes, bool ThreePixel>
TRowSums SumRow(const std::uint8_t* row, int samples, std::int32_t threshold, bool wideVectors) {
  const int greenOffset = PixelBytes == 1 ? 0 : 1;
  const TPixelSamples<PixelBytes, ThreePixel> source{row + PixelBytes * FirstSampledColumn +
                                                     greenOffset};
  return SumSamples(source, samples, threshold, wideVectors);
}

using TRowSummer = TRowSums (*)(const std::uint8_t*, int, std::int32_t, bool);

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

bool HasWideVectors() {
#if VORLISK_CENTRE_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

TCentroidSums::TCentroidSums(const TFrameView& frame, std::int32_t threshold, bool threePixel,
                             TVectors vectors)
    : FWidth(frame.Width),
      FHeight(frame.Height),
      FPixelBytes(frame.PixelBytes),
      FThreshold(std::clamp<std::int32_t>(threshold, -1, 255)),
      FThreePixel(threePixel),
      FWideVectors(vectors == TVectors::Widest && HasWideVectors()) {
  // Largest even column at most width − 5; below the first column for frames under 7 wide.
  const int lastColumn = (FWidth - 5) & ~1;
  FSamples = lastColumn >= FirstSampledColumn ? (lastColumn - FirstSampledColumn) / 2 + 1 : 0;
}

void TCentroidSums::AddRow(const TFrameView& view, int y) {
  if (FSamples == 0) return;
  const TRowSums row =
      SummerFor(FPixelBytes, FThreePixel)(view.Row(y), FSamples, FThreshold, FWideVectors);
  Add(row.Weight, row.Moment, y);
}

void TCentroidSums::AddCells(const std::uint8_t* top, const std::uint8_t* below, int y,
                             const TCellSamples& cells) {
  if (FSamples == 0) return;
  // Sample i is the cell at columns 2 + 2i and 3 + 2i.
  const std::ptrdiff_t first = FirstSampledColumn * cells.Bytes;
  TRowSums row;
  if (cells.Bytes == 1) {
    row = SumSamples(TByteCells{top + first, below + first}, FSamples, FThreshold, FWideVectors);
  } else if (cells.BigEndian) {
    row = SumSamples(TWordCells<true>{top + first, below + first, cells.Shift}, FSamples,
                     FThreshold, FWideVectors);
  } else {
    row = SumSamples(TWordCells<false>{top + first, below + first, cells.Shift}, FSamples,
                     FThreshold, FWideVectors);
  }
  Add(row.Weight, row.Moment, y);
}

void TCentroidSums::Add(std::int64_t weight, std::int64_t moment, int y) {
  FWeight += weight;
  // Column 2 + 2i: Σv·x = 2·Σv·i + 2·Σv.
  FMomentX += 2 * moment + 2 * weight;
  FMomentY += weight * y;
}

TPlanetCentre PlanetCentreAt(double x, double y, int width, int height, double margin) {
  TPlanetCentre centre;
  centre.X = x;
  centre.Y = y;
  centre.Found = true;
  centre.Valid = x >= margin && x <= width - 1 - margin && y >= margin && y <= height - 1 - margin;
  return centre;
}

TPlanetCentre TCentroidSums::Centre(double offset) const {
  const double divisor = FWeight != 0 ? static_cast<double>(FWeight) : 1.0;
  TPlanetCentre centre =
      PlanetCentreAt(static_cast<double>(FMomentX) / divisor + offset,
                     static_cast<double>(FMomentY) / divisor + offset, FWidth, FHeight);
  centre.Found = FWeight != 0;
  return centre;
}
