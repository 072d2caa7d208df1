/*
 * Works out the sizes and contents of the two blocks of an uncompressed device-independent bitmap,
 * the header and the padded pixel rows. Sizes are computed in 64 bits from width, height and bit
 * count, and narrowed to 32 bits after a check or a clamp. A caller asks for the sizes, allocates
 * both blocks and then has GetDIB fill them; nothing is kept between calls.
 */
#include "formats/Dib.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"

namespace {

// The largest pixel block that the 32-bit size fields can state.
constexpr std::uint64_t MaxImageSize = std::numeric_limits<std::uint32_t>::max();

int DibBitCount(TPixelFormat pixelFormat) {
  switch (pixelFormat) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf24bit:
      return 24;
    default:
      throw Exception("Invalid pixel foramt");
  }
}

// A negative height counts by its magnitude. Five pixels of 24 bits take 15 bytes, padded to 16,
// so 10 rows or -10 rows both give 160.
std::uint64_t ImageSizeFor(std::int64_t width, std::int64_t height, int bitCount) {
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  return BytesPerScanline(static_cast<std::uint64_t>(width), bitCount, 32) * rows;
}

// Both sizes stay 0 when the pixel block is too large. An 8-bit image needs 40 + 4 × 256 = 1064
// header bytes, a 24-bit one without masks just 40.
TDibSizes SizesOf(std::uint64_t imageSize, int bitCount, std::uint32_t compression) {
  TDibSizes sizes;
  if (imageSize > MaxImageSize) return sizes;
  sizes.ImageSize = static_cast<std::uint32_t>(imageSize);
  if (bitCount <= 8)
    sizes.InfoHeaderSize = riff::TBitmapInfoHeader::Size + 4 * (1u << bitCount);  // colour table
  else
    sizes.InfoHeaderSize = riff::TBitmapInfoHeader::Size + ((compression & 3) ? 12 : 0);  // masks
  return sizes;
}

}  // namespace

std::uint64_t BytesPerScanline(std::uint64_t pixels, std::uint64_t bitsPerPixel,
                               std::uint64_t alignBits) {
  // Adding alignBits - 1 before the integer division rounds up: 10 pixels of 1 bit give (10 + 31)
  // / 32 = 1 word, so 4 bytes.
  return (pixels * bitsPerPixel + alignBits - 1) / alignBits * alignBits / 8;
}

riff::TBitmapInfoHeader InitializeBitmapInfoHeader(const TBitmap& bitmap,
                                                   TPixelFormat pixelFormat) {
  return DibInfoHeader(bitmap.Width(), bitmap.Height(), pixelFormat);
}

riff::TBitmapInfoHeader DibInfoHeader(int width, int height, TPixelFormat pixelFormat) {
  if (width <= 0 || height <= 0) throw Exception("Invalid bitmap");
  riff::TBitmapInfoHeader header;
  header.biWidth = width;
  header.biHeight = height;  // positive: bottom row first
  header.biBitCount = static_cast<std::uint16_t>(DibBitCount(pixelFormat));
  header.biPlanes = 1;
  header.biCompression = 0;
  // Clamped before the cast, which would otherwise wrap a huge size to a small, plausible one.
  header.biSizeImage = static_cast<std::uint32_t>(
      std::min(ImageSizeFor(header.biWidth, header.biHeight, header.biBitCount), MaxImageSize));
  return header;
}

TDibSizes GetDIBSizes(const TBitmap& bitmap, TPixelFormat pixelFormat) {
  const riff::TBitmapInfoHeader header = InitializeBitmapInfoHeader(bitmap, pixelFormat);
  // Computed afresh, not taken from biSizeImage: the clamped value there equals the limit and
  // would pass the check in SizesOf.
  return SizesOf(ImageSizeFor(header.biWidth, header.biHeight, header.biBitCount),
                 header.biBitCount, header.biCompression);
}

TDibSizes DibSizesFor(std::int64_t width, std::int64_t height, int bitCount) {
  return SizesOf(ImageSizeFor(width, height, bitCount), bitCount, 0);
}

bool GetDIB(const TBitmap& bitmap, std::uint8_t* header, std::uint8_t* bits,
            TPixelFormat pixelFormat) {
  const riff::TBitmapInfoHeader info = InitializeBitmapInfoHeader(bitmap, pixelFormat);
  const std::vector<std::uint8_t> headerBytes = info.Bytes();
  // The header is written before the format checks, so it is filled in even when false is
  // returned.
  std::memcpy(header, headerBytes.data(), headerBytes.size());
  if (info.biBitCount != 24) return false;  // palette formats would need a colour table

  int sourceBytes = 0;
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
      sourceBytes = 3;
      break;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
      sourceBytes = 4;
      break;  // blue, green, red, unused
    default:
      break;
  }
  if (sourceBytes == 0) return false;

  const auto width = static_cast<std::size_t>(bitmap.Width());
  const auto stride = static_cast<std::size_t>(BytesPerScanline(width, 24, 32));
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* in = bitmap.ScanLine(bitmap.Height() - 1 - y);  // bottom row first
    std::uint8_t* out = bits + static_cast<std::size_t>(y) * stride;
    if (sourceBytes == 3) {
      std::memcpy(out, in, width * 3);
    } else {
      for (std::size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
    }
    // Clears the 0 to 3 padding bytes, which the pixel copy leaves untouched.
    std::memset(out + width * 3, 0, stride - width * 3);
  }
  return true;
}
