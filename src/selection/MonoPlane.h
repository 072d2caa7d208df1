// A plane of mono samples as it lies in memory, and a rectangle of its pixels: what the quality
// score and the test for a planet cut by the frame's edge read.
#pragma once

#include <cstddef>
#include <cstdint>

// A rectangle of pixels: columns Left to Left + Width − 1, rows Top to Top + Height − 1.
struct TPixelRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// 8-bit samples, or 16-bit ones in the machine's byte order.
template <typename TSample>
struct TMonoPlane {
  const TSample* Base = nullptr;  // sample (0, 0)
  std::ptrdiff_t Stride = 0;      // samples from a row to the one below
  int Width = 0, Height = 0;

  const TSample* Row(int y) const { return Base + static_cast<std::ptrdiff_t>(y) * Stride; }
  TSample At(int x, int y) const { return Row(y)[x]; }
};
