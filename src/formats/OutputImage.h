// One image of an image-folder output (FITS, TIFF or PNG): a square's samples as the image writers
// take them.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/BayerPattern.h"

enum class TImageFormat { None, Fits, Tiff, Png };

struct TOutputImage {
  int Width = 0;
  int Height = 0;
  int Planes = 1;          // 1: grey or a mosaic; 3: colour
  bool BlueFirst = false;  // colour pixels stored blue, green, red instead of red, green, blue
  int SampleBytes = 1;     // 1, or 2 for host-order std::uint16_t samples (up to 16 bits)
  // Height rows of Width pixels of Planes samples, top row first, packed.
  const void* Samples = nullptr;
  TBayerPattern Pattern = TBayerPattern::None;  // of a mosaic's top-left cell
  // When the frame was taken: UTC, 100 ns ticks since 0001-01-01.
  std::optional<std::int64_t> Time;
};
