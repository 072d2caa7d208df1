#include "run/FrameCropper.h"

#include <algorithm>
#include <stdexcept>

#include "detection/Centring.h"
#include "formats/VideoSource.h"
#include "square/CropPixels.h"

TFrameCropper::TFrameCropper(TFrameSink& sink, std::function<bool()> checkBox2Checked)
    : FSink(sink), FCheckBox2Checked(std::move(checkBox2Checked)) {}

void TFrameCropper::ProcessFrame(TVideoSource& reader, std::int32_t radius, std::int32_t threshold,
                                 float levelsFactor, std::int32_t frameIndex, bool write) {
  // The frame bitmap is reused: a refused frame leaves it holding an earlier frame (or part of
  // this one), which must never be cropped again.
  if (!reader.GetFrame(frameIndex, FFrame)) return;
  const bool threePixel = FCheckBox2Checked && FCheckBox2Checked();
  const TPlanetCentre centre = LocatePlanet(FFrame, threshold, threePixel);
  if (!centre.Valid) return;
  CropFrame(FFrame, RoundHalfEven(centre.X), RoundHalfEven(centre.Y), radius, levelsFactor, write,
            frameIndex);
}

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
