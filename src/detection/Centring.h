// Finding the planet in a frame: the intensity-weighted centre of its bright samples.
#pragma once

#include <cstdint>

#include "detection/CentroidSums.h"
#include "platform/Bitmap.h"
#include "platform/FrameView.h"
#include "platform/Rounding.h"

// The intensity-weighted centre of the sampled green values above `threshold` (every second row
// from row 0, every second column from column 2 up to width − 5); valid when it lies at least
// 40 pixels inside every edge. `threePixel` averages each sample with its left and right
// neighbours.
TPlanetCentre LocatePlanet(const TBitmap& frame, std::int32_t threshold, bool threePixel);
// The same on a frame as it lies in memory, whatever its pixels (the view holds every row).
TPlanetCentre LocatePlanet(const TFrameView& frame, std::int32_t threshold, bool threePixel);
