// Device-independent bitmaps (DIB) from frame bitmaps: the 40-byte information header and the
// pixel block, rows bottom row first (positive height), each padded to whole 32-bit words.
#pragma once

#include <cstdint>

#include "formats/RiffWriter.h"
#include "platform/Bitmap.h"

// Bytes of one scan line of `pixels` pixels of `bitsPerPixel` bits, rounded up to a multiple of
// `alignBits` bits: 244 for 81 pixels of 24 bits aligned to 32.
std::uint64_t BytesPerScanline(std::uint64_t pixels, std::uint64_t bitsPerPixel,
                               std::uint64_t alignBits);

// The header of `bitmap` stored at `pixelFormat`. Throws Exception "Invalid bitmap" for a bitmap
// without pixels and "Invalid pixel foramt" for a format other than 1, 4, 8 or 24 bits.
// The image size saturates at 0xFFFFFFFF; GetDIBSizes tells such a bitmap apart.
riff::TBitmapInfoHeader InitializeBitmapInfoHeader(const TBitmap& bitmap, TPixelFormat pixelFormat);
// The same for a bitmap of `width` × `height` pixels.
riff::TBitmapInfoHeader DibInfoHeader(int width, int height, TPixelFormat pixelFormat);

struct TDibSizes {
  std::uint32_t InfoHeaderSize = 0;  // 0 when the bitmap cannot be described (too large)
  std::uint32_t ImageSize = 0;
};

// The sizes of the header block (colour table and masks included) and of the pixel block.
// Throws as InitializeBitmapInfoHeader does.
TDibSizes GetDIBSizes(const TBitmap& bitmap, TPixelFormat pixelFormat);
// The same from a width, height and bit count alone.
TDibSizes DibSizesFor(std::int64_t width, std::int64_t height, int bitCount);

// Fills `header` (InfoHeaderSize bytes) and `bits` (ImageSize bytes) for `pixelFormat`. Only
// 24-bit output is made, from 24- and 32-bit bitmaps; false for anything else (nothing usable is
// then in the blocks). Throws as InitializeBitmapInfoHeader does.
bool GetDIB(const TBitmap& bitmap, std::uint8_t* header, std::uint8_t* bits,
            TPixelFormat pixelFormat);
