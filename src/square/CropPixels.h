// Cutting the square around the planet's centre out of a frame view and scaling its levels.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/FrameView.h"
#include "platform/Rounding.h"

// Rounds and clamps a scaled channel value to a byte.
std::uint8_t ClampToByte(float value);

// Every byte value times the levels factor, rounded and clamped as ClampToByte does: the crop then
// costs a look-up per byte and stays exactly what the per-channel rule gives.
struct TLevelsTable {
  std::array<std::uint8_t, 256> Values{};
  bool Identity = false;  // every value maps to itself (a factor of 1): the crop is a plain copy

  static TLevelsTable For(float levelsFactor);
};

// Fills `crop` with the square of side 2·radius around (cx, cy): crop pixel (i, j) is frame pixel
// (cx − radius + i, cy − radius + j) with the levels applied, black where that lies outside the
// frame. `crop` must already be 2·radius a side, either 24 bits per pixel (every channel) or
// 8 bits per pixel (the green or grey byte alone: what a Y800 output keeps of a pixel). Only the
// frame rows that the square covers are read.
void CutSquare(const TFrameView& frame, std::int32_t cx, std::int32_t cy, std::int32_t radius,
               const TLevelsTable& levels, TBitmap& crop);
