#include "processing/Debayer.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>
#include <vector>

// How it is made fast: every row is split into its even and its odd sites, so that each of the
// two kinds of site in a row is a run of alike sites whose neighbours lie in contiguous arrays.
// The kernels then become plain loops over arrays that the compiler turns into vector code
// (8-bit samples in 16-bit sums, eight at a time with SSE2; 16-bit samples in 32-bit sums), and
// the pattern is settled once a row. A last pass interleaves the two kinds into pixels.

namespace {

// Where sample `i` of a line of `n` lies once the line is mirrored about its ends without
// repeating them; the period 2(n − 1) is even, so a sample keeps its parity (its colour).
int Mirror(int i, int n) {
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// A mosaic row split by parity: Even[j] is sample 2j, Odd[j] sample 2j + 1, both valid for j
// from −1 to Half (= the number of even sites), mirrored beyond the row's ends.
template <typename TSum>
struct TSplitRow {
  const TSum* Even;
  const TSum* Odd;
};

// The split rows, kept in a ring of five: the rows an output row needs (its own and two on
// either side) are never more than five consecutive source rows, so they never share a slot.
template <typename TSample, typename TSum>
class TSplitRows {
 public:
  TSplitRows(const TSample* mosaic, int width, int height, std::ptrdiff_t stride)
      : FMosaic(mosaic),
        FWidth(width),
        FHeight(height),
        FStride(stride),
        FHalf((width + 1) / 2),
        FSamples(10 * static_cast<std::size_t>(FHalf + 2)) {}

  TSplitRow<TSum> Row(int y) {
    const int source = Mirror(y, FHeight);
    const std::size_t slot = static_cast<std::size_t>(source % 5);
    const std::size_t length = static_cast<std::size_t>(FHalf + 2);
    TSum* even = &FSamples[2 * slot * length] + 1;
    TSum* odd = even + length;
    if (FHeld[slot] != source) {
      const TSample* __restrict__ in = FMosaic + source * FStride;
      const int pairs = FWidth / 2;  // inside the row: no mirroring, and no division
      for (int j = 0; j < pairs; ++j) {
        even[j] = in[2 * j];
        odd[j] = in[2 * j + 1];
      }
      for (const int j : {-1, pairs, FHalf}) {
        even[j] = in[Mirror(2 * j, FWidth)];
        odd[j] = in[Mirror(2 * j + 1, FWidth)];
      }
      FHeld[slot] = source;
    }
    return {even, odd};
  }

 private:
  const TSample* FMosaic;
  int FWidth, FHeight;
  std::ptrdiff_t FStride;
  int FHalf;
  std::vector<TSum> FSamples;
  std::array<int, 5> FHeld{-1, -1, -1, -1, -1};
};

// What the kernels see of one kind of site in a row, each array indexed by the site's number j
// in that row: the site itself, its same-colour neighbours and the neighbours of the other
// parity (left and right in its row, and the diagonals).
template <typename TSum>
struct TSites {
  const TSum *Centre, *Left2, *Right2, *Up2, *Down2;  // the site's colour
  const TSum *Left1, *Right1, *Up1, *Down1;           // the next colour in the row and the column
  const TSum *UpLeft, *UpRight, *DownLeft, *DownRight;
};

// rows: two above, the row, two below. `even`: the sites at even columns, else the odd ones.
template <typename TSum>
TSites<TSum> SitesOf(const std::array<TSplitRow<TSum>, 5>& rows, bool even) {
  // Of an even site 2j, the odd neighbours are Odd[j − 1] and Odd[j]; of an odd site 2j + 1, the
  // even ones Even[j] and Even[j + 1].
  const auto same = [&](int r) { return even ? rows[r].Even : rows[r].Odd; };
  const auto left = [&](int r) { return even ? rows[r].Odd - 1 : rows[r].Even; };
  const auto right = [&](int r) { return even ? rows[r].Odd : rows[r].Even + 1; };
  return {same(2), same(2) - 1, same(2) + 1, same(0),  same(4), left(2), right(2),
          same(1), same(3),     left(1),     right(1), left(3), right(3)};
}

template <typename TSum, typename TSample>
TSample Level(TSum sixteenths, TSum maxValue) {
  // Rounded to nearest, halves up: the shift floors, also below 0.
  const TSum value = static_cast<TSum>((sixteenths + 8) >> 4);
  return static_cast<TSample>(std::min(std::max(value, TSum{0}), maxValue));
}

// The kernels' sums in sixteenths over the `count` sites of one kind in a row, into the site's
// own colour and the two it lacks. A green site: `first` is the colour of its row (left and right
// of it), `second` that of its column. A red or blue site: `first` is green, `second` the other
// of red and blue.
template <bool GreenSite, typename TSum, typename TSample>
void Sites(const TSites<TSum>& s, int count, TSum maxValue, TSample* __restrict__ native,
           TSample* __restrict__ first, TSample* __restrict__ second) {
  // Local pointers that share no memory with the results (__restrict__, which GCC and Clang
  // take): without that promise the compiler must assume that a result may change the next
  // site's inputs, and keeps to one site at a time instead of vector code.
  const TSum* __restrict__ centre = s.Centre;
  const TSum* __restrict__ left2 = s.Left2;
  const TSum* __restrict__ right2 = s.Right2;
  const TSum* __restrict__ up2 = s.Up2;
  const TSum* __restrict__ down2 = s.Down2;
  const TSum* __restrict__ left1 = s.Left1;
  const TSum* __restrict__ right1 = s.Right1;
  const TSum* __restrict__ up1 = s.Up1;
  const TSum* __restrict__ down1 = s.Down1;
  const TSum* __restrict__ upLeft = s.UpLeft;
  const TSum* __restrict__ upRight = s.UpRight;
  const TSum* __restrict__ downLeft = s.DownLeft;
  const TSum* __restrict__ downRight = s.DownRight;
  for (int j = 0; j < count; ++j) {
    const TSum diagonals = upLeft[j] + upRight[j] + downLeft[j] + downRight[j];
    const TSum sideways = left2[j] + right2[j], vertical = up2[j] + down2[j];
    native[j] = static_cast<TSample>(centre[j]);
    if constexpr (GreenSite) {
      const TSum base = 10 * centre[j] - 2 * diagonals;
      first[j] = Level<TSum, TSample>(
          static_cast<TSum>(base + 8 * (left1[j] + right1[j]) - 2 * sideways + vertical), maxValue);
      second[j] = Level<TSum, TSample>(
          static_cast<TSum>(base + 8 * (up1[j] + down1[j]) - 2 * vertical + sideways), maxValue);
    } else {
      const TSum farCross = sideways + vertical;
      first[j] = Level<TSum, TSample>(
          static_cast<TSum>(8 * centre[j] + 4 * (left1[j] + right1[j] + up1[j] + down1[j]) -
                            2 * farCross),
          maxValue);
      second[j] = Level<TSum, TSample>(
          static_cast<TSum>(12 * centre[j] + 4 * diagonals - 3 * farCross), maxValue);
    }
  }
}

enum TColour { Blue = 0, Green = 1, Red = 2 };

// The three colours of one kind of site in a row, `Half` sites long each, blue, green, red.
template <typename TSample>
struct TPlanes {
  std::vector<TSample> Samples;
  std::array<TSample*, 3> Colour{};
};

// One kind of site of a row: what it measured (`native`) and, for green, which colour lies
// across (left and right); fills `planes`.
template <typename TSum, typename TSample>
void KindOfSite(const TSites<TSum>& sites, int count, TColour native, bool acrossIsRed,
                TSum maxValue, TPlanes<TSample>& planes) {
  std::array<TSample*, 3>& c = planes.Colour;
  if (native == Green)
    Sites<true>(sites, count, maxValue, c[Green], acrossIsRed ? c[Red] : c[Blue],
                acrossIsRed ? c[Blue] : c[Red]);
  else
    Sites<false>(sites, count, maxValue, c[native], c[Green], c[native == Red ? Blue : Red]);
}

// The pixels of a row from the colours of its even and odd sites: each colour is put in pixel
// order first, and then the three are interleaved. Both are loops of plain strided stores, which
// the compiler turns into vector shuffles; the six-way interleave in one loop stays one pixel at a
// time.
template <typename TSample>
void Interleave(const std::array<TPlanes<TSample>, 2>& planes, int width,
                TSample* __restrict__ line, TSample* __restrict__ out) {
  const int pairs = width / 2;
  for (int c = 0; c < 3; ++c) {
    const TSample* __restrict__ even = planes[0].Colour[c];
    const TSample* __restrict__ odd = planes[1].Colour[c];
    TSample* __restrict__ colour = line + static_cast<std::ptrdiff_t>(c) * width;
    for (int j = 0; j < pairs; ++j) {
      colour[2 * j] = even[j];
      colour[2 * j + 1] = odd[j];
    }
    if (width % 2 != 0) colour[2 * pairs] = even[pairs];
  }
  const TSample* __restrict__ blue = line;
  const TSample* __restrict__ green = line + width;
  const TSample* __restrict__ red = line + 2 * static_cast<std::ptrdiff_t>(width);
  for (int x = 0; x < width; ++x) {
    out[3 * x + 0] = blue[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = red[x];
  }
}

template <typename TSample>
void DebayerAny(const TSample* mosaic, int width, int height, std::ptrdiff_t stride,
                TBayerPattern pattern, int maxValue, TSample* bgr, std::ptrdiff_t bgrStride) {
  // 8-bit samples: every sum lies within ±28 · 255, which 16 bits hold.
  using TSum = std::conditional_t<sizeof(TSample) == 1, std::int16_t, std::int32_t>;
  if (pattern == TBayerPattern::None) throw std::invalid_argument("Debayer needs a Bayer pattern");
  if (width <= 0 || height <= 0) return;
  if (bgrStride == 0) bgrStride = 3 * static_cast<std::ptrdiff_t>(width);
  const int half = (width + 1) / 2;  // even sites a row; odd ones: width / 2
  // Row 0 of RGGB and GRBG holds red and green, row 1 green and blue; GBRG and BGGR the other way.
  // Green comes first in GRBG and GBRG row 0, and second in row 1.
  const bool redFirstRow = pattern == TBayerPattern::RGGB || pattern == TBayerPattern::GRBG;
  const bool greenFirstInRow0 = pattern == TBayerPattern::GRBG || pattern == TBayerPattern::GBRG;

  TSplitRows<TSample, TSum> rows(mosaic, width, height, stride);
  std::array<TPlanes<TSample>, 2> planes;  // even sites, odd sites
  for (TPlanes<TSample>& p : planes) {
    p.Samples.resize(3 * static_cast<std::size_t>(half));
    for (std::size_t c = 0; c < 3; ++c) p.Colour[c] = p.Samples.data() + c * half;
  }
  std::vector<TSample> line(3 * static_cast<std::size_t>(width));  // a row's colours, in order
  for (int y = 0; y < height; ++y) {
    const std::array<TSplitRow<TSum>, 5> window = {rows.Row(y - 2), rows.Row(y - 1), rows.Row(y),
                                                   rows.Row(y + 1), rows.Row(y + 2)};
    const bool redRow = (y % 2 == 0) == redFirstRow;
    const bool greenFirst = (y % 2 == 0) == greenFirstInRow0;
    const TColour chroma = redRow ? Red : Blue;
    KindOfSite(SitesOf(window, true), half, greenFirst ? Green : chroma, redRow,
               static_cast<TSum>(maxValue), planes[0]);
    KindOfSite(SitesOf(window, false), width / 2, greenFirst ? chroma : Green, redRow,
               static_cast<TSum>(maxValue), planes[1]);

    Interleave(planes, width, line.data(), bgr + y * bgrStride);
  }
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// The kernels and the interleaving are loops over narrow integers: with 256-bit vectors, where the
// processor has them, they take far less time. The whole debayer is inlined into each version.
#define VORLISK_DEBAYER_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORLISK_DEBAYER_CLONES
#endif

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, int maxValue, std::uint16_t* bgr, std::ptrdiff_t bgrStride) {
  // Beyond 65535 the clamp would let a sum past the sample's range through.
  DebayerAny(mosaic, width, height, mosaicStride, pattern, std::clamp(maxValue, 0, 65535), bgr,
             bgrStride);
}

VORLISK_DEBAYER_CLONES
void Debayer(const std::uint8_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, std::uint8_t* bgr, std::ptrdiff_t bgrStride) {
  DebayerAny(mosaic, width, height, mosaicStride, pattern, 255, bgr, bgrStride);
}
