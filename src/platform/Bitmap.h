// The frame bitmap: width, height, pixel format and rows of bytes, row 0 at the top.
// A 24-bit pixel is three bytes in the order blue, green, red. Rows are packed (no padding).
// The pixel buffer is reused: resizing keeps its memory when the new size fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TBitmap {
 public:
  // The largest side accepted; larger frames are malformed or malicious, not planetary videos.
  static constexpr int MaxSide = 65536;

  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit) {
    FFormat = format;
    SetSize(width, height);
  }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TPixelFormat PixelFormat() const { return FFormat; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  // Sides below 0 count as 0; sides above MaxSide throw std::length_error.
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  void SetSize(int width, int height);
  void SetPixelFormat(TPixelFormat format);

  // Bytes of one row: width × bits per pixel, rounded up to whole bytes.
  std::size_t RowBytes() const { return FRowBytes; }
  std::uint8_t* ScanLine(int row) { return FPixels.data() + static_cast<std::size_t>(row) * FRowBytes; }
  const std::uint8_t* ScanLine(int row) const {
    return FPixels.data() + static_cast<std::size_t>(row) * FRowBytes;
  }

  // Copies size, format and pixels, reusing this bitmap's buffer.
  void Assign(const TBitmap& other);

 private:
  void Resize();

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FFormat = TPixelFormat::pfDevice;
  std::size_t FRowBytes = 0;
  std::vector<std::uint8_t> FPixels;
};

// Bits per pixel of a format (pfDevice counts as the 32 bits of a true-colour screen).
int BitsPerPixel(TPixelFormat format);
