#include "processing/Debayer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

// How it is made fast: the kernels of all four kinds of estimate are worked out for every pixel of
// a row at once, as vectors of 16-bit sums for 8-bit samples (32-bit ones for deeper samples),
// and each pixel then takes the ones its site needs, chosen by the parity of its column. The rows
// the kernels read are widened once into a ring of five, mirrored at both ends, so that every
// neighbour of a pixel is a load at a fixed offset. A last pass interleaves the three colours.

// The kernels' helpers pass vectors of 32 bytes by value, which the calling conventions of
// processors with and without 256-bit vectors pass differently; they are all inlined into the one
// function of each version, so no call between versions ever passes one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#elif defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#endif

namespace {

// Where sample `i` of a line of `n` lies once the line is mirrored about its ends without
// repeating them; the period 2(n − 1) is even, so a sample keeps its parity (its colour).
int Mirror(int i, int n) {
  if (i >= 0 && i < n) return i;  // nearly always: no division
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  if (i < 0 && i > -n) return -i;  // the margins, just outside either end: no division either
  if (i >= n && i <= period) return period - i;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// Sums of `Lanes` pixels: 32 bytes, the widest vectors the processor may have.
template <typename TSum>
struct TLanes {
  static constexpr int Count = 32 / sizeof(TSum);
  typedef TSum TVector __attribute__((vector_size(32)));
};

// Source rows widened to sums, Margin samples mirrored before and after each, padded with zeros to
// whole vectors; kept in a ring of five, which holds the rows any output row needs (its own and
// two on either side), never two in one slot.
template <typename TSample, typename TSum>
class TWideRows {
 public:
  static constexpr int Margin = 2;

  TWideRows(const TSample* mosaic, int width, int height, std::ptrdiff_t stride)
      : FMosaic(mosaic),
        FWidth(width),
        FHeight(height),
        FStride(stride),
        FLength((width + TLanes<TSum>::Count - 1) / TLanes<TSum>::Count * TLanes<TSum>::Count +
                2 * Margin + TLanes<TSum>::Count),
        FSums(5 * FLength, TSum{0}) {}

  // Sample x of source row y (any y; mirrored) for x from −Margin on.
  const TSum* Row(int y) {
    const int source = Mirror(y, FHeight);
    const std::size_t slot = static_cast<std::size_t>(source % 5);
    TSum* row = &FSums[slot * FLength];
    if (FHeld[slot] != source) {
      const TSample* __restrict__ in = FMosaic + source * FStride;
      TSum* __restrict__ out = row + Margin;
      for (int x = 0; x < FWidth; ++x) out[x] = static_cast<TSum>(in[x]);
      for (const int x : {-2, -1, FWidth, FWidth + 1}) out[x] = in[Mirror(x, FWidth)];
      FHeld[slot] = source;
    }
    return row + Margin;
  }

 private:
  const TSample* FMosaic;
  int FWidth, FHeight;
  std::ptrdiff_t FStride;
  std::size_t FLength;
  std::vector<TSum> FSums;
  std::array<int, 5> FHeld{-1, -1, -1, -1, -1};
};

// One output row: blue, green and red of `width` pixels (rounded up to whole vectors) into
// `planes` (three runs of `length`); with a `viewShift`, each value shifted right by it and
// clamped to 255 (the 8-bit view of deep samples). rows: the rows two above to two below.
// The sites of the row's own colour (red or blue) and green alternate; `greenSite` is all ones in
// the lanes of green sites. `maxima`: the largest value in every lane.
template <typename TOut, typename TSum>
void KernelRow(const std::array<const TSum*, 5>& rows, int width, bool redRow,
               const typename TLanes<TSum>::TVector& greenSite,
               const typename TLanes<TSum>::TVector& maxima, int viewShift,
               TOut* __restrict__ planes, std::size_t length) {
  using TVector = typename TLanes<TSum>::TVector;
  constexpr int lanes = TLanes<TSum>::Count;
  typedef TOut TOutputs __attribute__((vector_size(lanes * sizeof(TOut))));
  TOut* __restrict__ rowColour = planes + (redRow ? 2 : 0) * length;
  TOut* __restrict__ green = planes + length;
  TOut* __restrict__ otherColour = planes + (redRow ? 0 : 2) * length;
  const TSum *up2 = rows[0], *up1 = rows[1], *row = rows[2], *down1 = rows[3], *down2 = rows[4];
  // A whole vector from anywhere (not aligned to its size).
  const auto At = [](const TSum* p) {
    TVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  // A kernel's sum in sixteenths to a sample: rounded to nearest (halves up: the shift floors, also
  // below 0) and clamped to [0, maxValue].
  const auto level = [&maxima](TVector& sum) {
    sum = (sum + 8) >> 4;
    sum = sum < 0 ? 0 : sum;
    sum = sum > maxima ? maxima : sum;
  };
  for (int x = 0; x < width; x += lanes) {
    const TVector centre = At(row + x);
    const TVector diagonals =
        At(up1 + x - 1) + At(up1 + x + 1) + At(down1 + x - 1) + At(down1 + x + 1);
    const TVector across1 = At(row + x - 1) + At(row + x + 1);
    const TVector along1 = At(up1 + x) + At(down1 + x);
    const TVector across2 = At(row + x - 2) + At(row + x + 2);
    const TVector along2 = At(up2 + x) + At(down2 + x);
    // A green site: the colour of its row (across) and of its column (along).
    const TVector base = 10 * centre - 2 * diagonals;
    const TVector greenAcross = base + 8 * across1 - 2 * across2 + along2;
    const TVector greenAlong = base + 8 * along1 - 2 * along2 + across2;
    // A red or blue site: green, and the other of red and blue.
    const TVector far = across2 + along2;
    const TVector chromaGreen = 8 * centre + 4 * (across1 + along1) - 2 * far;
    const TVector chromaOther = 12 * centre + 4 * diagonals - 3 * far;
    // Each site takes two estimates: chosen first, they are levelled once each.
    TVector near = greenSite ? greenAcross : chromaGreen;
    TVector other = greenSite ? greenAlong : chromaOther;
    level(near);
    level(other);
    const TVector outRow = greenSite ? near : centre;
    const TVector outGreen = greenSite ? centre : near;
    const auto store = [x, viewShift](TOut* plane, TVector values) {
      if (viewShift > 0) {
        values >>= viewShift;
        values = values > 255 ? 255 : values;
      }
      const TOutputs narrow = __builtin_convertvector(values, TOutputs);
      std::memcpy(plane + x, &narrow, sizeof narrow);
    };
    store(rowColour, outRow);
    store(green, outGreen);
    store(otherColour, other);
  }
}

// The pixels of a row from its blue, green and red planes, all `length` of them (whole groups of
// Group): loops of plain strided stores of a fixed count, which the compiler turns into vector
// shuffles with no pixel left over to go one at a time.
template <std::size_t Group, typename TSample>
void InterleaveWhole(const TSample* __restrict__ planes, std::size_t length,
                     TSample* __restrict__ out) {
  const TSample* __restrict__ blue = planes;
  const TSample* __restrict__ green = planes + length;
  const TSample* __restrict__ red = planes + 2 * length;
  for (std::size_t x = 0; x < length; x += Group)
    for (std::size_t i = x; i < x + Group; ++i) {
      out[3 * i + 0] = blue[i];
      out[3 * i + 1] = green[i];
      out[3 * i + 2] = red[i];
    }
}

// The first `width` pixels of a row from its planes, straight into the output row.
template <typename TSample>
void Interleave(const TSample* __restrict__ planes, std::size_t length, int width,
                TSample* __restrict__ out) {
  const TSample* __restrict__ blue = planes;
  const TSample* __restrict__ green = planes + length;
  const TSample* __restrict__ red = planes + 2 * length;
  for (int x = 0; x < width; ++x) {
    out[3 * x + 0] = blue[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = red[x];
  }
}

template <typename TSample, typename TOut>
void DebayerAny(const TSample* mosaic, int width, int height, std::ptrdiff_t stride,
                TBayerPattern pattern, int maxValue, int viewShift, TOut* bgr,
                std::ptrdiff_t bgrStride) {
  // 8-bit samples: every sum lies within ±28 · 255, which 16 bits hold.
  using TSum = std::conditional_t<sizeof(TSample) == 1, std::int16_t, std::int32_t>;
  if (pattern == TBayerPattern::None) throw std::invalid_argument("Debayer needs a Bayer pattern");
  if (width <= 0 || height <= 0) return;
  if (bgrStride == 0) bgrStride = 3 * static_cast<std::ptrdiff_t>(width);
  // Row 0 of RGGB and GRBG holds red and green, row 1 green and blue; GBRG and BGGR the other way.
  // Green comes first in GRBG and GBRG row 0, and second in row 1.
  const bool redFirstRow = pattern == TBayerPattern::RGGB || pattern == TBayerPattern::GRBG;
  const bool greenFirstInRow0 = pattern == TBayerPattern::GRBG || pattern == TBayerPattern::GBRG;

  TWideRows<TSample, TSum> rows(mosaic, width, height, stride);
  constexpr int lanes = TLanes<TSum>::Count;
  // For 8-bit samples the planes hold whole groups of pixels (a vector of sums) to interleave.
  constexpr std::size_t group = lanes;
  const std::size_t length = (static_cast<std::size_t>(width) + group - 1) / group * group;
  // A row's blue, green and red at the samples' width; then, for 8-bit views of deep samples,
  // narrowed in a loop of their own (narrowed while they are made, each value would go alone).
  std::vector<TSample> planes(3 * length);
  std::vector<TOut> narrow(std::is_same_v<TOut, TSample> ? 0 : 3 * length);
  // A row's pixels, interleaved whole before the row's own go out.
  std::vector<TOut> pixels(sizeof(TSample) == 1 ? 3 * length : 0);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width) * sizeof(TOut);
  // The kernels' constant vectors, made once: which lanes are green sites when green lies on the
  // even columns (the others when it lies on the odd ones), and the largest value.
  typename TLanes<TSum>::TVector greenOnEven, maxima;
  for (int i = 0; i < lanes; ++i) {
    greenOnEven[i] = i % 2 == 0 ? -1 : 0;
    maxima[i] = static_cast<TSum>(maxValue);
  }
  const typename TLanes<TSum>::TVector greenOnOdd = ~greenOnEven;
  for (int y = 0; y < height; ++y) {
    const std::array<const TSum*, 5> window = {rows.Row(y - 2), rows.Row(y - 1), rows.Row(y),
                                               rows.Row(y + 1), rows.Row(y + 2)};
    KernelRow(window, width, (y % 2 == 0) == redFirstRow,
              (y % 2 == 0) == greenFirstInRow0 ? greenOnEven : greenOnOdd, maxima, viewShift,
              planes.data(), length);
    // Bytes go out whole groups at a time (what the 8-bit debayer gained by it the deeper ones
    // lost to the copy).
    if constexpr (sizeof(TSample) == 1) {
      InterleaveWhole<group>(planes.data(), length, pixels.data());
      std::memcpy(bgr + y * bgrStride, pixels.data(), rowBytes);
    } else if constexpr (std::is_same_v<TOut, TSample>) {
      Interleave(planes.data(), length, width, bgr + y * bgrStride);
    } else {
      for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<TOut>(planes[i]);
      Interleave(narrow.data(), length, width, bgr + y * bgrStride);
    }
  }
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// With 256-bit vectors, where the processor has them, the kernels and the interleaving take far
// less time. The whole debayer is inlined into each version.
#define VORLISK_DEBAYER_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORLISK_DEBAYER_CLONES
#endif

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, int maxValue, std::uint16_t* bgr, std::ptrdiff_t bgrStride) {
  // Beyond 65535 the clamp would let a sum past the sample's range through.
  DebayerAny(mosaic, width, height, mosaicStride, pattern, std::clamp(maxValue, 0, 65535), 0, bgr,
             bgrStride);
}

VORLISK_DEBAYER_CLONES
void DebayerViews(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
                  TBayerPattern pattern, int depth, std::uint8_t* bgr, std::ptrdiff_t bgrStride) {
  depth = std::clamp(depth, 9, 16);
  DebayerAny(mosaic, width, height, mosaicStride, pattern, (1 << depth) - 1, depth - 8, bgr,
             bgrStride);
}

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint8_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, std::uint8_t* bgr, std::ptrdiff_t bgrStride) {
  DebayerAny(mosaic, width, height, mosaicStride, pattern, 255, 0, bgr, bgrStride);
}
