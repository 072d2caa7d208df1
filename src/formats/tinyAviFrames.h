// How the AVI reader reads a frame chunk: the stream format, the decode modes and the layout of a
// frame's rows. Internal to the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/VideoSource.h"
#include "platform/Bitmap.h"

namespace tinyavi {

// Decode modes, numbered as the reader has always stored them.
enum : std::int32_t {
  ModeNone = 0,
  ModeGrey8 = 1,   // 8-bit grey: "Y8  ", "Y800", "GREY"
  ModeBgr24 = 2,   // 24-bit device-independent bitmap: "DIB ", "BMP " or no handler
  ModeGrey16 = 3,  // 16-bit little-endian grey: "Y16 "
  ModePal8 = 4,    // 8-bit device-independent bitmap through its palette: "DIB ", "BMP " or none
};

// The decode mode for a stream handler; ModeNone for a handler that is not read.
std::int32_t ModeForHandler(std::uint32_t handler);
// True for the compression codes of 8-bit grey, which win over the stream handler.
bool IsGreyCompression(std::uint32_t compression);

// The BITMAPINFOHEADER of a stream format chunk (40 bytes), field by field.
struct TBitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: bottom row stored first; negative: top row first
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
constexpr std::size_t BitmapInfoHeaderSize = 40;
TBitmapInfoHeader ParseBitmapInfoHeader(const std::uint8_t* bytes);

// Reads the palette that follows the 40-byte header in a format chunk: `bytes` are the `size`
// bytes after that header. biClrUsed entries of 4 bytes (blue, green, red, unused), or 256 when it
// is 0; fewer when the chunk ends before them. Empty text, or why there is no usable palette.
// `grey` tells whether every entry given is the grey of its own index, (i, i, i): the palette that
// capture programs write for the 8-bit frames of grey and raw colour cameras, whose pixels are
// then grey samples as they lie.
std::string ReadPalette(const TBitmapInfoHeader& format, const std::uint8_t* bytes,
                        std::size_t size, TPalette& palette, bool& grey);

// Why frames of this mode and format cannot be decoded whatever their chunks hold (an unsupported
// bit depth, a width or height that is zero, negative or absurd); empty when they can.
std::string FormatProblem(std::int32_t mode, const TBitmapInfoHeader& format);

// True when `size` bytes hold exactly one 8-bit grey frame of the format's width and height, its
// rows packed or padded to 4 bytes; false for a format whose size is not usable.
bool IsGreyFrameSize(const TBitmapInfoHeader& format, std::uint64_t size);

// The layout for frames whose chunks hold `frameSize` bytes. Bitmap rows are padded to 4 bytes
// unless the chunk holds exactly Height unpadded rows; grey rows are packed unless the chunk holds
// exactly Height rows padded to 4 bytes (writers do both at odd widths). 16-bit samples are taken
// to span 16 bits.
TVideoLayout MakeFrameLayout(std::int32_t mode, const TBitmapInfoHeader& format,
                             std::uint32_t frameSize);

}  // namespace tinyavi
