// A palette capture's square cut straight into the rows of the output that keeps it: each pixel
// looked up once, with the levels already in the tables, instead of cut into a square of its own
// that is then laid out again for the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FrameView.h"
#include "square/CropPixels.h"
#include "square/PaletteLookup.h"
#include "square/Square.h"

// What a palette's pixels become in an output, the levels applied: blue, green and red bytes, or
// the green byte alone (grey outputs; a grey palette's pixels are their own greens).
struct TPaletteOutput {
  TPaletteOutput(const TPaletteTables& palette, const TLevelsTable& levels, bool colours);
  bool Colours;
  bool Copy;  // a grey palette's pixels as they lie: its greens are its indexes, levels of 1
  TByteTable Greens;
  TColourTable ColourEntries;
  int PixelBytes() const { return Colours ? 3 : 1; }
};

// What CutSquareSamples followed by an output's view of the square gives, in `rows`: the pixels
// of `frame` from column `left` and row `top` on through `output`, black (0) where the square
// reaches past the frame; only the square's rows from `firstRow` up to `endRow` are written, and
// only the frame rows they cover are read.
void CutPaletteRows(const TFrameView& frame, const TPaletteOutput& output, std::int64_t side,
                    std::int64_t left, std::int64_t top, const TSquareRows& rows,
                    std::int64_t firstRow, std::int64_t endRow);
