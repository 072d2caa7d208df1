#include "selection/SquareQuality.h"

#include <algorithm>

#include "detection/MosaicCells.h"
#include "formats/FrameDecode.h"
#include "selection/Quality.h"

namespace {

// The part of [start, start + side) that lies within [0, limit), counted from start.
std::pair<int, int> Inside(std::int64_t start, int side, int limit) {
  const std::int64_t first = std::clamp<std::int64_t>(-start, 0, side);
  const std::int64_t end = std::clamp<std::int64_t>(limit - start, first, side);
  return {static_cast<int>(first), static_cast<int>(end - first)};
}

// The 8-bit views of `count` samples of the square from sample `first` on, `step` apart (each
// pixel's green, or its one sample), into `out`. One loop per kind of sample: this runs over every
// pixel of every frame's square.
void Views8(const TSquare& square, std::size_t first, int count, int step, std::uint8_t* out) {
  const TSampleFormat& s = square.Samples;
  if (s.SampleBytes == 1) {
    const std::uint8_t* in = square.Bytes() + first;
    if (step == 1)
      std::copy(in, in + count, out);
    else
      for (int x = 0; x < count; ++x) out[x] = in[static_cast<std::size_t>(x) * step];
    return;
  }
  const std::uint16_t* in = square.Samples16() + first;
  if (step == 1) return Views16(in, out, static_cast<std::size_t>(count), s.Depth);
  for (int x = 0; x < count; ++x) out[x] = View8(in[static_cast<std::size_t>(x) * step], s.Depth);
}

}  // namespace

double SquareQuality(const TSquare& square, std::int64_t left, std::int64_t top, int frameWidth,
                     int frameHeight, std::vector<std::uint8_t>& scratch) {
  const int side = square.Side;
  const auto [x0, w] = Inside(left, side, frameWidth);
  const auto [y0, h] = Inside(top, side, frameHeight);
  const TSampleFormat& s = square.Samples;
  const auto index = [side](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
           static_cast<std::size_t>(x);
  };

  if (s.Kind == TSampleKind::Bayer) {
    // The square starts on a cell; a last column or row without its cell is left out.
    const int cells = side / 2;
    const std::size_t cellCount = static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells);
    // The cells' brightness, then room for the 8-bit views of a row of cells' two rows.
    scratch.resize(cellCount + 4 * static_cast<std::size_t>(cells));
    std::uint8_t* upper = scratch.data() + cellCount;
    std::uint8_t* lower = upper + 2 * cells;
    for (int cy = 0; cy < cells; ++cy) {
      Views8(square, index(0, 2 * cy), 2 * cells, 1, upper);
      Views8(square, index(0, 2 * cy + 1), 2 * cells, 1, lower);
      std::uint8_t* out = scratch.data() + static_cast<std::size_t>(cy) * cells;
      for (int cx = 0; cx < cells; ++cx)
        out[cx] = static_cast<std::uint8_t>(ByteCell(upper + 2 * cx, lower + 2 * cx));
    }
    const TMonoPlane<std::uint8_t> plane{scratch.data(), cells, cells, cells};
    return QualityScore(plane, {(x0 + 1) / 2, (y0 + 1) / 2, w / 2, h / 2});
  }

  const TPixelRect inside{x0, y0, w, h};
  if (s.Planes() == 1 && s.SampleBytes == 1)
    return QualityScore(TMonoPlane<std::uint8_t>{square.Bytes(), side, side, side}, inside);
  // Colour pixels are judged by their green, as the centring sees them; deep samples by their
  // 8-bit view. Only the part inside the frame is needed.
  scratch.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  const int planes = s.Planes(), green = planes == 3 ? 1 : 0;
  for (int y = y0; y < y0 + h; ++y)
    Views8(square, index(x0, y) * planes + green, w, planes, scratch.data() + index(x0, y));
  return QualityScore(TMonoPlane<std::uint8_t>{scratch.data(), side, side, side}, inside);
}

double FrameSquareQuality(const TMonoPlane<std::uint8_t>& frame, std::int64_t left,
                          std::int64_t top, int side) {
  const auto [x0, w] = Inside(left, side, frame.Width);
  const auto [y0, h] = Inside(top, side, frame.Height);
  if (w == 0 || h == 0) return 0;
  return QualityScore(frame, {static_cast<int>(left + x0), static_cast<int>(top + y0), w, h});
}
