// 24-bit frames for the centring and crop tests, drawn pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

struct TGreen {
  int X, Y;
  std::uint8_t Value;
};

// A frame of `fill` in every byte with the given green values: the centring samples the green.
inline TBitmap MakeFrame(int width, int height, const std::vector<TGreen>& greens,
                         std::uint8_t fill = 0) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y)
    for (std::size_t k = 0; k < frame.RowBytes(); ++k) frame.ScanLine(y)[k] = fill;
  for (const TGreen& g : greens) frame.ScanLine(g.Y)[3 * g.X + 1] = g.Value;
  return frame;
}
