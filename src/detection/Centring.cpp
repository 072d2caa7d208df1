/*
 * Adds every second row to one running sum, then takes the planet's centre from it.
 */
#include "detection/Centring.h"

// Formats other than 24-bit give a default centre, no pixel read.
TPlanetCentre LocatePlanet(const TBitmap& frame, std::int32_t threshold, bool threePixel) {
  if (frame.PixelFormat() != TPixelFormat::pf24bit) return {};
  return LocatePlanet(ViewOf(frame), threshold, threePixel);
}

// When no sample exceeds the threshold, Found is false.
TPlanetCentre LocatePlanet(const TFrameView& frame, std::int32_t threshold, bool threePixel) {
  TCentroidSums sums(frame, threshold, threePixel);
  for (int y = 0; y < frame.Height; y += 2) sums.AddRow(frame, y);
  return sums.Centre();
}
