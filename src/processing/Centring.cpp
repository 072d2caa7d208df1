#include "processing/Centring.h"

#include "processing/CropPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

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
  if (frame.PixelFormat() != TPixelFormat::pf24bit) return {};
  return LocatePlanet(ViewOf(frame), threshold, threePixel);
}

TPlanetCentre LocatePlanet(const TFrameView& frame, std::int32_t threshold, bool threePixel) {
  TCentroidSums sums(frame, threshold, threePixel);
  for (int y = 0; y < frame.Height; y += 2) sums.AddRow(frame, y);
  return sums.Centre();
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

  CutSquare(ViewOf(frame), cx, cy, radius, TLevelsTable::For(levelsFactor), FCrop);
}
