// The per-frame step, apart from the centring so that the centring builds and tests without a
// reader.
#include "formats/VideoSource.h"
#include "processing/Centring.h"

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
