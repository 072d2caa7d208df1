// What the SER reader and writer share: the layout of the 178-byte little-endian header, the
// colour IDs and the header's fields as the programs in use fill them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/BayerPattern.h"

inline constexpr std::size_t SerHeaderSize = 178;
inline constexpr std::string_view SerFileId = "LUCAM-RECORDER";  // no terminator in the file

// Where each header field starts (all integers little-endian).
namespace ser_field {
inline constexpr std::size_t LuId = 14;
inline constexpr std::size_t ColorId = 18;
inline constexpr std::size_t LittleEndian = 22;
inline constexpr std::size_t Width = 26;
inline constexpr std::size_t Height = 30;
inline constexpr std::size_t PixelDepth = 34;
inline constexpr std::size_t FrameCount = 38;
inline constexpr std::size_t Observer = 42;
inline constexpr std::size_t Instrument = 82;
inline constexpr std::size_t Telescope = 122;
inline constexpr std::size_t DateTime = 162;
inline constexpr std::size_t DateTimeUtc = 170;
}  // namespace ser_field

// Each text field: padded with zero bytes, no terminator when it is full.
inline constexpr std::size_t SerTextSize = 40;

// The frame count is an int32 field: readers take it as signed, so this is the most a file holds.
inline constexpr std::uint32_t SerMaxFrames = 0x7fffffff;

// ColorID values. A Bayer ID names the colours of the top-left 2 × 2 cell, read row by row; 16 to
// 19 (CYYM, YCMY, YMCY, MYYC) are rare mosaics of the complementary colours.
inline constexpr std::int32_t SerColorMono = 0;
inline constexpr std::int32_t SerColorRggb = 8;
inline constexpr std::int32_t SerColorGrbg = 9;
inline constexpr std::int32_t SerColorGbrg = 10;
inline constexpr std::int32_t SerColorBggr = 11;
inline constexpr std::int32_t SerColorCyym = 16;
inline constexpr std::int32_t SerColorMyyc = 19;
inline constexpr std::int32_t SerColorRgb = 100;  // three samples a pixel, red first
inline constexpr std::int32_t SerColorBgr = 101;  // blue first

// What the header describes of each frame.
struct TSerHeader {
  std::int32_t ColorId = SerColorMono;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t PixelDepth = 8;  // 1..8: one byte a sample; 9..16: two bytes, little-endian
  std::string Observer, Instrument, Telescope;  // at most 40 bytes each are kept
  std::int64_t DateTime = 0;                    // local, 100 ns ticks since 0001-01-01
  std::int64_t DateTimeUtc = 0;
};

// Samples a pixel: three for RGB and BGR, one for mono and the mosaics.
constexpr int SerPlanes(std::int32_t colorId) {
  return colorId == SerColorRgb || colorId == SerColorBgr ? 3 : 1;
}

// Bytes a sample: one up to 8 bits, two from 9 to 16.
constexpr int SerSampleBytes(std::int32_t pixelDepth) {
  return pixelDepth > 8 ? 2 : 1;
}

// The ColorID of a mosaic; None gives mono.
constexpr std::int32_t SerColorIdFor(TBayerPattern pattern) {
  switch (pattern) {
    case TBayerPattern::RGGB:
      return SerColorRggb;
    case TBayerPattern::GRBG:
      return SerColorGrbg;
    case TBayerPattern::GBRG:
      return SerColorGbrg;
    case TBayerPattern::BGGR:
      return SerColorBggr;
    case TBayerPattern::None:
      break;
  }
  return SerColorMono;
}

// The red-green-blue mosaic of a ColorID; None for mono, RGB, BGR and the CMY mosaics.
constexpr TBayerPattern BayerPatternForSerColorId(std::int32_t colorId) {
  switch (colorId) {
    case SerColorRggb:
      return TBayerPattern::RGGB;
    case SerColorGrbg:
      return TBayerPattern::GRBG;
    case SerColorGbrg:
      return TBayerPattern::GBRG;
    case SerColorBggr:
      return TBayerPattern::BGGR;
    default:
      return TBayerPattern::None;
  }
}
