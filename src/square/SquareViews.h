// What the outputs and the preview take of a square cut at the input's depth: its 8-bit grey view
// (Y800 output), its 24-bit colour view (colour output, the preview) and its samples with the
// levels applied at full depth (SER output).
#pragma once

#include "platform/Bitmap.h"
#include "square/CropPixels.h"
#include "square/Square.h"

// The 8-bit view of a 2-byte sample of `depth` bits is its top 8 bits (255 above the depth); a
// colour pixel's grey is its green sample. `grey` is sized here to the square, 8 bits per pixel;
// the levels apply to the 8-bit values.
void GreyView(const TSquare& square, const TLevelsTable& levels, TBitmap& grey);

// Blue, green, red bytes: mono samples as grey, colour samples in their order, a mosaic debayered
// (at full depth, then viewed). `bgr` is sized here, 24 bits per pixel; the levels apply to the
// 8-bit values. `scratch` holds a deep mosaic's colours; it is reused from call to call.
void ColourView(const TSquare& square, const TLevelsTable& levels, TBitmap& bgr,
                std::vector<std::uint16_t>& scratch);

// The same colour view laid out as a colour AVI keeps a frame (a device-independent bitmap's
// pixel block): the bottom row first, each row padded with zeros to whole 32-bit words. `bits` is
// sized here.
void ColourDibView(const TSquare& square, const TLevelsTable& levels,
                   std::vector<std::uint8_t>& bits, std::vector<std::uint16_t>& scratch);

// Sizes `bits` for a colour AVI frame of `width` × `height` pixels in that layout, zeroes the rows'
// padding, and tells where each row's pixels go (the top row last).
TSquareRows DibRows(int width, int height, std::vector<std::uint8_t>& bits);

// An 8-bit grey view (GreyView) as the colour view of its square in that layout: the same bytes
// as ColourDibView gives for a square of grey samples.
void GreyDibView(const TBitmap& grey, std::vector<std::uint8_t>& bits);

// The square's samples with the levels factor applied at full depth: each sample times the factor,
// rounded to the nearest (halves to even) and clamped to what the depth holds; a factor of 1 keeps
// every bit. `out` is sized here.
void LevelledSamples(const TSquare& square, float levelsFactor, const TLevelsTable& levels,
                     TSquare& out);
