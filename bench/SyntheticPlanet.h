// A synthetic planetary frame for the benchmarks: a bright disk drifting over a dark, slightly
// noisy field, as a webcam films it.
#pragma once

#include <cstdint>

#include "platform/Bitmap.h"

// The grey value of pixel (x, y) in frame `frameNumber`.
inline std::uint8_t PlanetValue(int width, int height, int frameNumber, int x, int y) {
  const int radius = (width < height ? width : height) / 8;
  const int cx = width / 2 + (frameNumber % 7) - 3, cy = height / 2 + (frameNumber % 5) - 2;
  const int dx = x - cx, dy = y - cy;
  if (dx * dx + dy * dy <= radius * radius) return static_cast<std::uint8_t>(160 + (x + y) % 64);
  std::uint32_t noise = static_cast<std::uint32_t>(x) * 2654435761u ^
                        static_cast<std::uint32_t>(y + frameNumber) * 40503u;
  return static_cast<std::uint8_t>(8 + (noise >> 28));
}

// The frame as a 24-bit bitmap; colour frames tint the disk so the channels differ.
inline TBitmap MakePlanetBitmap(int width, int height, int frameNumber) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = PlanetValue(width, height, frameNumber, x, y);
      row[3 * x] = static_cast<std::uint8_t>(v * 3 / 4);
      row[3 * x + 1] = v;
      row[3 * x + 2] = static_cast<std::uint8_t>(v / 2 + 100);
    }
  }
  return frame;
}
