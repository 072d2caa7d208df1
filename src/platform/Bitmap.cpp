/*
 * Keeps a bitmap's row length and buffer in step with its sides and format: SetSize and
 * SetPixelFormat store the new values, then both finish in Resize. Pixels are not converted or
 * moved, so once the row length changes, the old bytes no longer line up with their rows.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <stdexcept>

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfCustom: return 32;
  }
  return 32;
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Thrown before a member changes, so a refused size leaves the bitmap as it was.
  if (width > MaxSide || height > MaxSide) throw std::length_error("bitmap side too large");
  FWidth = width;
  FHeight = height;
  Resize();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  FFormat = format;
  Resize();
}

void TBitmap::Resize() {
  // Ten 1-bit pixels take (10 + 7) / 8 = 2 bytes.
  FRowBytes = (static_cast<std::size_t>(FWidth) * BitsPerPixel(FFormat) + 7) / 8;
  FPixels.resize(FRowBytes * static_cast<std::size_t>(FHeight));  // keeps capacity when shrinking
}

void TBitmap::Assign(const TBitmap& other) {
  if (this == &other) return;
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FFormat = other.FFormat;
  FRowBytes = other.FRowBytes;
  FPixels.assign(other.FPixels.begin(), other.FPixels.end());
}
