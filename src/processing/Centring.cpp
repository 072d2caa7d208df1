#include "processing/Centring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// How far inside every edge the centre must lie; fixed, whatever the radius.
constexpr double CentreMargin = 40.0;

// The first sampled column; the last is the largest even column at most width − 5.
constexpr int FirstSampledColumn = 2;

// Each channel value times the levels factor, rounded and clamped: one entry per byte value, so
// the crop costs a table look-up per byte and stays exactly what ClampToByte gives.
using TLevelsTable = std::array<std::uint8_t, 256>;

TLevelsTable MakeLevelsTable(float levelsFactor) {
  TLevelsTable table;
  for (int value = 0; value < 256; ++value) {
    // A byte times a float is exact in double and rounds once to single precision, which is what
    // the float product gives.
    table[value] = ClampToByte(static_cast<float>(value) * levelsFactor);
  }
  return table;
}

// Sums the sampled green values of one row above the threshold: the weight and the x moment.
template <bool ThreePixel>
void SumRow(const std::uint8_t* row, int lastColumn, std::int32_t threshold, std::int64_t& weight,
            std::int64_t& momentX) {
  std::int64_t w = 0, mx = 0;
  for (int x = FirstSampledColumn; x <= lastColumn; x += 2) {
    const std::uint8_t* green = row + 3 * x + 1;
    std::int32_t v;
    if constexpr (ThreePixel) {
      // The three-value sum divided by 3 is never an exact half, so rounding to nearest is
      // (sum + 1) / 3 in integers.
      v = (green[-3] + green[0] + green[3] + 1) / 3;
    } else {
      v = green[0];
    }
    if (v > threshold) {
      w += v;
      mx += v * x;
    }
  }
  weight += w;
  momentX += mx;
}

}  // namespace

std::int32_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  const double below = std::floor(value);
  const double fraction = value - below;  // exact for doubles in the int32 range
  auto rounded = static_cast<std::int64_t>(below);
  if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
  return static_cast<std::int32_t>(rounded);
}

std::uint8_t ClampToByte(float value) {
  if (value > 255.0f) return 255;
  // Below zero only with a negative factor, which no control gives; a byte cannot hold it.
  if (!(value > 0.0f)) return 0;
  return static_cast<std::uint8_t>(RoundHalfEven(value));
}

TPlanetCentre LocatePlanet(const TBitmap& frame, std::int32_t threshold, bool threePixel) {
  TPlanetCentre centre;
  if (frame.PixelFormat() != TPixelFormat::pf24bit) return centre;

  const int width = frame.Width();
  const int height = frame.Height();
  // Largest even column at most width − 5; below the first column for frames under 7 wide.
  const int lastColumn = (width - 5) & ~1;
  std::int64_t weight = 0, momentX = 0, momentY = 0;
  if (lastColumn >= FirstSampledColumn) {
    for (int y = 0; y < height; y += 2) {
      std::int64_t rowWeight = 0;
      if (threePixel)
        SumRow<true>(frame.ScanLine(y), lastColumn, threshold, rowWeight, momentX);
      else
        SumRow<false>(frame.ScanLine(y), lastColumn, threshold, rowWeight, momentX);
      weight += rowWeight;
      momentY += rowWeight * y;  // the sum of v·y over the row
    }
  }

  const double divisor = weight != 0 ? static_cast<double>(weight) : 1.0;
  centre.X = static_cast<double>(momentX) / divisor;
  centre.Y = static_cast<double>(momentY) / divisor;
  centre.Valid = centre.X >= CentreMargin && centre.X <= width - 1 - CentreMargin &&
                 centre.Y >= CentreMargin && centre.Y <= height - 1 - CentreMargin;
  return centre;
}

TFrameCropper::TFrameCropper(TFrameSink& sink, std::function<bool()> checkBox2Checked)
    : FSink(sink), FCheckBox2Checked(std::move(checkBox2Checked)) {}

void TFrameCropper::CropFrame(const TBitmap& frame, std::int32_t cx, std::int32_t cy,
                              std::int32_t radius, float levelsFactor, bool write,
                              std::int32_t frameIndex) {
  try {
    BuildCrop(frame, cx, cy, radius, levelsFactor);
  } catch (...) {
    // The crop is handed over and the sink idles before the failure goes on. Only sizing can
    // fail, before any pixel is written; the reused crop must not show an earlier frame's pixels.
    FCrop.SetSize(0, 0);
    FSink.CropReady(FCrop, frameIndex, write);
    FSink.Idle();
    throw;
  }
  FSink.CropReady(FCrop, frameIndex, write);
  FSink.Idle();
}

void TFrameCropper::BuildCrop(const TBitmap& frame, std::int32_t cx, std::int32_t cy,
                              std::int32_t radius, float levelsFactor) {
  if (frame.PixelFormat() != TPixelFormat::pf24bit)
    throw std::invalid_argument("the frame to crop has no 24-bit pixels");
  const std::int64_t side = 2 * static_cast<std::int64_t>(std::max(radius, 0));
  if (side > TBitmap::MaxSide) throw std::length_error("crop side too large");
  FCrop.SetPixelFormat(TPixelFormat::pf24bit);
  FCrop.SetSize(static_cast<int>(side), static_cast<int>(side));
  if (side == 0) return;

  const TLevelsTable levels = MakeLevelsTable(levelsFactor);
  const std::int64_t width = frame.Width();
  const std::int64_t height = frame.Height();
  const std::int64_t left =
      static_cast<std::int64_t>(cx) - radius;  // source column of crop column 0
  const std::int64_t top = static_cast<std::int64_t>(cy) - radius;
  // Crop columns [first, last) have a source pixel; the rest is black.
  const std::int64_t first = std::clamp<std::int64_t>(-left, 0, side);
  const std::int64_t last = std::clamp<std::int64_t>(width - left, first, side);
  const std::size_t rowBytes = FCrop.RowBytes();

  for (std::int64_t j = 0; j < side; ++j) {
    std::uint8_t* out = FCrop.ScanLine(static_cast<int>(j));
    const std::int64_t sy = top + j;
    if (sy < 0 || sy >= height || first == last) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    std::memset(out, 0, static_cast<std::size_t>(3 * first));
    const std::uint8_t* in = frame.ScanLine(static_cast<int>(sy)) + 3 * (left + first);
    const std::size_t count = static_cast<std::size_t>(3 * (last - first));
    for (std::size_t k = 0; k < count; ++k) out[3 * first + k] = levels[in[k]];
    std::memset(out + 3 * last, 0, static_cast<std::size_t>(3 * (side - last)));
  }
}
