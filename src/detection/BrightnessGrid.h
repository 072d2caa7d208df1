// A frame's brightness at its own depth on the grid that the centring visits: every second column
// and row from 0. A sample is the grey, the green of a colour pixel or a palette entry, or the
// mean of a mosaic's 2 × 2 cell whose top-left sample lies there (a red or a blue planet is found
// as well as a white one). No bit is lost: a 16-bit capture's threshold is set in its own units.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/VideoSource.h"

struct TBrightnessGrid {
  int Width = 0, Height = 0;  // (frame width + 1) / 2 by (frame height + 1) / 2
  std::vector<std::uint16_t> Values;

  void Resize(int frameWidth, int frameHeight);
  std::uint16_t* Row(int gy) { return Values.data() + static_cast<std::size_t>(gy) * Width; }
  const std::uint16_t* Row(int gy) const {
    return Values.data() + static_cast<std::size_t>(gy) * Width;
  }
};

// The largest value a sample of this format can take: 255 for 8-bit and palette samples, else
// 2^Depth − 1.
int FullScale(const TSampleFormat& samples);

// Fills a grid row from the stored picture row `row` (a sampled one) and, for a mosaic, the row
// `below` it (null when the frame has none: the row of cells is then 0).
void FillGridRow(const TVideoLayout& layout, const std::uint8_t* row, const std::uint8_t* below,
                 std::uint16_t* out, int gridWidth);

// Gives each of the grid's `columns` the mean of its neighbours (a hot column of the sensor).
void PatchColumns(TBrightnessGrid& grid, const std::vector<int>& columns);

// Reads frame `index` of `video` in bands of rows (at most about 256 KiB at a time, whatever the
// frame's size) into `grid`. False when the reader refuses the frame. Throws what reading throws.
bool ReadBrightnessGrid(TVideoSource& video, std::int32_t index, TBrightnessGrid& grid,
                        std::vector<std::uint8_t>& buffer);
