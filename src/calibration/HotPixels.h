// Hot pixels: photosites that read far above their surroundings whatever the light. They are found
// in a master dark (where they stand above their same-colour neighbours) or, for a capture taken
// without darks, on frames spread through the capture itself, as the pixels that stand above all
// their same-colour neighbours in most of those frames. A planet's detail never does that: seeing
// spreads every feature over several pixels, and the planet moves between frames.
//
// Each hot pixel is replaced by the median of its same-colour neighbours that are not hot (the
// eight at distance 1 in a mono picture, at distance 2 in a mosaic).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calibration/MasterFrame.h"
#include "formats/VideoSource.h"

struct THotPixelMap {
  int Width = 0;
  int Height = 0;
  bool Mosaic = false;
  std::vector<std::uint32_t> Pixels;  // y × Width + x of each, ascending
  std::vector<std::uint32_t>
      RowStart;                    // Height + 1 entries: row y's are [RowStart[y], RowStart[y + 1])
  std::vector<std::uint8_t> Mask;  // 1 where hot, Width × Height

  bool Empty() const { return Pixels.empty(); }
  bool Hot(int x, int y) const {
    return Mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                static_cast<std::size_t>(x)] != 0;
  }
};

// The pixels of `dark` that stand more than 8 noise deviations above the median of their
// same-colour neighbours (the deviation measured over the whole dark, robustly), looked for on up
// to `threads` threads.
THotPixelMap HotPixelsFromDark(const TMasterFrame& dark, int threads = 1);

// The pixels that stand above the brightest of their same-colour neighbours by more than 8 noise
// deviations in more than half of up to `sampleFrames` frames spread through `capture` (a mono or
// mosaic capture). Frames that cannot be read are passed over; none readable gives no map.
THotPixelMap HotPixelsFromCapture(TVideoSource& capture, int sampleFrames = 15);

// A map from a list of pixels (tests, and the two finders above).
THotPixelMap MakeHotPixelMap(int width, int height, bool mosaic, std::vector<std::uint32_t> pixels);

// Replaces the hot pixels of picture rows [first, end) and columns [firstColumn, endColumn) in
// `samples`, which hold picture rows [top, top + rows) of the map's width, already calibrated (at
// least in the columns the replacement looks at), row y at samples + (y − top) × rowStep (negative
// for rows stored bottom up); neighbours outside those rows are not used.
void ReplaceHotPixels(const THotPixelMap& map, std::uint16_t* samples, std::ptrdiff_t rowStep,
                      int top, int rows, int first, int end, int firstColumn = 0,
                      int endColumn = std::numeric_limits<int>::max());
