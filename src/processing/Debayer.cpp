#include "processing/Debayer.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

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

// The rows of the mosaic with two mirrored samples on either side, kept in a ring of five: the
// rows an output row needs (its own and two on either side) are never more than five
// consecutive source rows, so they never share a slot.
template <typename TSample>
class TPaddedRows {
 public:
  TPaddedRows(const TSample* mosaic, int width, int height, std::ptrdiff_t stride)
      : FMosaic(mosaic),
        FWidth(width),
        FHeight(height),
        FStride(stride),
        FSamples(5 * static_cast<std::size_t>(width + 4)) {}

  // Row `y` (any row, mirrored into the mosaic), from sample −2 to width + 1; the pointer is at
  // sample 0.
  const TSample* Row(int y) {
    const int source = Mirror(y, FHeight);
    const std::size_t slot = static_cast<std::size_t>(source % 5);
    TSample* row = &FSamples[slot * static_cast<std::size_t>(FWidth + 4)] + 2;
    if (FHeld[slot] != source) {
      const TSample* in = FMosaic + source * FStride;
      for (int x = -2; x < FWidth + 2; ++x) row[x] = in[Mirror(x, FWidth)];
      FHeld[slot] = source;
    }
    return row;
  }

 private:
  const TSample* FMosaic;
  int FWidth, FHeight;
  std::ptrdiff_t FStride;
  std::vector<TSample> FSamples;
  std::array<int, 5> FHeld{-1, -1, -1, -1, -1};
};

// The five rows around an output row; the kernels' sums in sixteenths at sample x.
template <typename TSample>
struct TWindow {
  const TSample *Up2, *Up1, *Row, *Down1, *Down2;

  int Diagonals(int x) const { return Up1[x - 1] + Up1[x + 1] + Down1[x - 1] + Down1[x + 1]; }
  int FarCross(int x) const { return Up2[x] + Down2[x] + Row[x - 2] + Row[x + 2]; }

  int GreenAtChroma(int x) const {
    return 8 * Row[x] + 4 * (Up1[x] + Down1[x] + Row[x - 1] + Row[x + 1]) - 2 * FarCross(x);
  }
  // The wanted colour lies left and right of this green site.
  int ChromaAtGreenAcross(int x) const {
    return 10 * Row[x] + 8 * (Row[x - 1] + Row[x + 1]) - 2 * (Row[x - 2] + Row[x + 2]) -
           2 * Diagonals(x) + Up2[x] + Down2[x];
  }
  // The wanted colour lies above and below.
  int ChromaAtGreenUpDown(int x) const {
    return 10 * Row[x] + 8 * (Up1[x] + Down1[x]) - 2 * (Up2[x] + Down2[x]) - 2 * Diagonals(x) +
           Row[x - 2] + Row[x + 2];
  }
  int ChromaAtOtherChroma(int x) const { return 12 * Row[x] + 4 * Diagonals(x) - 3 * FarCross(x); }
};

template <typename TSample>
TSample Level(int sixteenths, int maxValue) {
  const int value = (sixteenths + 8) >> 4;  // rounded to nearest, halves up (floor division)
  return static_cast<TSample>(value < 0 ? 0 : value > maxValue ? maxValue : value);
}

enum { Blue = 0, Green = 1, Red = 2 };

// One site of the mosaic into its blue-green-red pixel. `Native` is the colour it measured; on a
// green site, `AcrossIsRed` tells which colour its left and right neighbours measured.
template <int Native, bool AcrossIsRed, typename TSample>
void Site(const TWindow<TSample>& w, int x, int maxValue, TSample* pixel) {
  if constexpr (Native == Green) {
    pixel[Green] = w.Row[x];
    const TSample across = Level<TSample>(w.ChromaAtGreenAcross(x), maxValue);
    const TSample upDown = Level<TSample>(w.ChromaAtGreenUpDown(x), maxValue);
    pixel[Red] = AcrossIsRed ? across : upDown;
    pixel[Blue] = AcrossIsRed ? upDown : across;
  } else {
    constexpr int other = Native == Red ? Blue : Red;
    pixel[Native] = w.Row[x];
    pixel[Green] = Level<TSample>(w.GreenAtChroma(x), maxValue);
    pixel[other] = Level<TSample>(w.ChromaAtOtherChroma(x), maxValue);
  }
}

// One output row whose sites alternate `First`, `Second` from sample 0; `RedRow` says whether
// its non-green sites are red. The pattern is settled here, once a row, not at every site.
template <int First, int Second, bool RedRow, typename TSample>
void DebayerRow(const TWindow<TSample>& w, int width, int maxValue, TSample* out) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    Site<First, RedRow>(w, x, maxValue, out + 3 * x);
    Site<Second, RedRow>(w, x + 1, maxValue, out + 3 * x + 3);
  }
  if (x < width) Site<First, RedRow>(w, x, maxValue, out + 3 * x);
}

template <typename TSample>
void DebayerAny(const TSample* mosaic, int width, int height, std::ptrdiff_t stride,
                TBayerPattern pattern, int maxValue, TSample* bgr) {
  if (pattern == TBayerPattern::None) throw std::invalid_argument("Debayer needs a Bayer pattern");
  if (width <= 0 || height <= 0) return;
  // Row 0 of RGGB and GRBG holds red and green, row 1 green and blue; GBRG and BGGR the other way.
  // Green comes first in GRBG and GBRG row 0, and then second in row 1.
  const bool redFirstRow = pattern == TBayerPattern::RGGB || pattern == TBayerPattern::GRBG;
  const bool greenFirstInRow0 = pattern == TBayerPattern::GRBG || pattern == TBayerPattern::GBRG;
  TPaddedRows<TSample> rows(mosaic, width, height, stride);
  for (int y = 0; y < height; ++y) {
    const TWindow<TSample> w{rows.Row(y - 2), rows.Row(y - 1), rows.Row(y), rows.Row(y + 1),
                             rows.Row(y + 2)};
    TSample* out = bgr + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    const bool redRow = (y % 2 == 0) == redFirstRow;
    const bool greenFirst = (y % 2 == 0) == greenFirstInRow0;
    if (redRow && greenFirst) DebayerRow<Green, Red, true>(w, width, maxValue, out);
    if (redRow && !greenFirst) DebayerRow<Red, Green, true>(w, width, maxValue, out);
    if (!redRow && greenFirst) DebayerRow<Green, Blue, false>(w, width, maxValue, out);
    if (!redRow && !greenFirst) DebayerRow<Blue, Green, false>(w, width, maxValue, out);
  }
}

}  // namespace

void Debayer(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, int maxValue, std::uint16_t* bgr) {
  // Beyond 65535 the clamp would let a sum past the sample's range through.
  DebayerAny(mosaic, width, height, mosaicStride, pattern, std::clamp(maxValue, 0, 65535), bgr);
}

void Debayer(const std::uint8_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, std::uint8_t* bgr) {
  DebayerAny(mosaic, width, height, mosaicStride, pattern, 255, bgr);
}
