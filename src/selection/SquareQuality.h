// The quality score of a square as the batch run cuts it, at the input's depth: taken on its 8-bit
// brightness, the view the centring sees (the grey, the green of a colour pixel, the brightness of
// a mosaic's 2 × 2 cells), and only on the part of the square that lies inside the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "selection/MonoPlane.h"
#include "square/Square.h"

// The score of `square`, cut from column `left` and row `top` of a frame of `frameWidth` ×
// `frameHeight` pixels (QualityScore). `scratch` holds the brightness when the square's samples are
// not it already; it is reused from call to call.
double SquareQuality(const TSquare& square, std::int64_t left, std::int64_t top, int frameWidth,
                     int frameHeight, std::vector<std::uint8_t>& scratch);

// The same score for a square of 8-bit samples taken where it lies in `frame`: the square of
// `side` from column `left` and row `top` (SquareQuality of the square cut there).
double FrameSquareQuality(const TMonoPlane<std::uint8_t>& frame, std::int64_t left,
                          std::int64_t top, int side);
