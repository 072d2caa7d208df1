/*
 * Prepares a square for QualityScore as a single 8-bit plane, together with the rectangle that
 * lies inside the frame, so that the black filling beyond the edges is not scored. SquareQuality
 * starts from a square already cut and reduces it according to its kind of samples, while
 * FrameSquareQuality scores the same area in place in a whole frame. Both find the rectangle with
 * Inside.
 */
#include "processing/SquareQuality.h"

#include <algorithm>

#include "formats/FrameDecode.h"
#include "processing/Quality.h"

namespace {

// The part of [start, start + side) that lies within [0, limit), counted from start.
std::pair<int, int> Inside(std::int64_t start, int side, int limit) {
  // With side 100 and limit 640, start = -10 gives {10, 90} and start = 600 gives {0, 40}. A
  // square that misses the frame gets a length of 0, never a negative one.
  const std::int64_t first = std::clamp<std::int64_t>(-start, 0, side);
  const std::int64_t end = std::clamp<std::int64_t>(limit - start, first, side);
  return {static_cast<int>(first), static_cast<int>(end - first)};
}

// `i` counts samples, not pixels: a colour pixel takes up three of them.
std::uint8_t Sample8(const TSquare& square, std::size_t i) {
  return square.Samples.SampleBytes == 1 ? square.Bytes()[i]
                                         : View8(square.Samples16()[i], square.Samples.Depth);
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
    scratch.resize(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells));
    for (int cy = 0; cy < cells; ++cy)
      for (int cx = 0; cx < cells; ++cx) {
        // Each cell of four photosites becomes one grey value, which evens out the differences
        // between the colour filters. Four samples sum to at most 1020, so the average fits a byte
        // again.
        const unsigned sum = Sample8(square, index(2 * cx, 2 * cy)) +
                             Sample8(square, index(2 * cx + 1, 2 * cy)) +
                             Sample8(square, index(2 * cx, 2 * cy + 1)) +
                             Sample8(square, index(2 * cx + 1, 2 * cy + 1));
        scratch[static_cast<std::size_t>(cy) * cells + cx] = static_cast<std::uint8_t>(sum / 4);
      }
    const TMonoPlane<std::uint8_t> plane{scratch.data(), cells, cells, cells};
    // The rectangle is now counted in cells: x0 = 10 and w = 90 become 5 and 45, ending at cell 50
    // of a side of 100.
    return QualityScore(plane, {(x0 + 1) / 2, (y0 + 1) / 2, w / 2, h / 2});
  }

  const TPixelRect inside{x0, y0, w, h};
  if (s.Planes() == 1 && s.SampleBytes == 1)
    return QualityScore(TMonoPlane<std::uint8_t>{square.Bytes(), side, side, side}, inside);
  // Colour pixels are judged by their green, as the centring sees them; deep samples by their
  // 8-bit view. Only the part inside the frame is needed.
  scratch.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  // Green is the middle sample in both BGR and RGB order, so neither needs a case of its own. In a
  // square of side 10, pixel (2, 1) is number 12 and its green is sample 37.
  const int planes = s.Planes(), green = planes == 3 ? 1 : 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      scratch[index(x, y)] = Sample8(square, index(x, y) * planes + green);
  return QualityScore(TMonoPlane<std::uint8_t>{scratch.data(), side, side, side}, inside);
}

double FrameSquareQuality(const TMonoPlane<std::uint8_t>& frame, std::int64_t left,
                          std::int64_t top, int side) {
  const auto [x0, w] = Inside(left, side, frame.Width);
  const auto [y0, h] = Inside(top, side, frame.Height);
  // Tested before the corner is worked out: a square that misses the frame would otherwise give a
  // starting point outside the plane.
  if (w == 0 || h == 0) return 0;
  return QualityScore(frame, {static_cast<int>(left + x0), static_cast<int>(top + y0), w, h});
}
