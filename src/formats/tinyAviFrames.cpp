#include "formats/tinyAviFrames.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "formats/FourCC.h"

namespace tinyavi {

std::int32_t ModeForHandler(std::uint32_t handler) {
  if (handler == FourCC("Y8  ") || handler == FourCC("Y800") || handler == FourCC("GREY"))
    return ModeGrey8;
  if (handler == FourCC("DIB ") || handler == FourCC("BMP ") || handler == 0) return ModeBgr24;
  if (handler == FourCC("Y16 ")) return ModeGrey16;
  return ModeNone;
}

bool IsGreyCompression(std::uint32_t compression) {
  return compression == FourCC("Y8  ") || compression == FourCC("Y800") ||
         compression == FourCC("GREY");
}

TBitmapInfoHeader ParseBitmapInfoHeader(const std::uint8_t* p) {
  TBitmapInfoHeader h;
  h.biSize = ReadLE32(p);
  h.biWidth = static_cast<std::int32_t>(ReadLE32(p + 4));
  h.biHeight = static_cast<std::int32_t>(ReadLE32(p + 8));
  h.biPlanes = ReadLE16(p + 12);
  h.biBitCount = ReadLE16(p + 14);
  h.biCompression = ReadLE32(p + 16);
  h.biSizeImage = ReadLE32(p + 20);
  h.biXPelsPerMeter = static_cast<std::int32_t>(ReadLE32(p + 24));
  h.biYPelsPerMeter = static_cast<std::int32_t>(ReadLE32(p + 28));
  h.biClrUsed = ReadLE32(p + 32);
  h.biClrImportant = ReadLE32(p + 36);
  return h;
}

std::string ReadPalette(const TBitmapInfoHeader& format, const std::uint8_t* bytes,
                        std::size_t size, TPalette& palette, bool& grey) {
  palette.fill(0);
  grey = false;
  const std::uint64_t declared = format.biClrUsed == 0 ? 256 : format.biClrUsed;
  std::uint64_t entries = size / 4;
  if (declared < entries) entries = declared;
  if (entries > 256) entries = 256;
  if (entries == 0) return "the 8-bit video has no palette";
  for (std::size_t i = 0; i < entries; ++i)
    for (std::size_t c = 0; c < 3; ++c) palette[3 * i + c] = bytes[4 * i + c];
  grey = true;
  for (std::size_t i = 0; i < entries; ++i)
    for (std::size_t c = 0; c < 3; ++c) grey = grey && palette[3 * i + c] == i;
  return {};
}

std::string FormatProblem(std::int32_t mode, const TBitmapInfoHeader& format) {
  if (mode != ModeGrey8 && mode != ModeBgr24 && mode != ModeGrey16 && mode != ModePal8)
    return "the video's format is not known";
  // ffmpeg stores 16-bit grey as a 16-bit RGB bitmap without a handler; read as 24-bit it would
  // give a picture of noise, so bitmaps of any depth but 8 and 24 bits are refused.
  if ((mode == ModeBgr24 && format.biBitCount != 24) ||
      (mode == ModePal8 && format.biBitCount != 8))
    return fmt::format(
        "the video holds {}-bit bitmaps; only 8-bit and 24-bit bitmaps are supported",
        format.biBitCount);
  if (mode == ModePal8 && format.biCompression != 0)
    return "the video holds compressed 8-bit bitmaps; only uncompressed bitmaps are supported";
  const std::int64_t width = format.biWidth;
  const std::int64_t height = std::llabs(static_cast<std::int64_t>(format.biHeight));
  if (width <= 0 || height == 0)
    return fmt::format("the frame size {} x {} is not usable", format.biWidth, format.biHeight);
  if (width > TBitmap::MaxSide || height > TBitmap::MaxSide)
    return fmt::format("the frame size {} x {} is too large (at most {} pixels a side)", width,
                       height, TBitmap::MaxSide);
  return {};
}

namespace {

std::uint64_t RoundUpTo4(std::uint64_t n) {
  return (n + 3) & ~std::uint64_t{3};
}

}  // namespace

bool IsGreyFrameSize(const TBitmapInfoHeader& format, std::uint64_t size) {
  if (!FormatProblem(ModeGrey8, format).empty()) return false;
  // Both sides are at most TBitmap::MaxSide here, so the products fit in 64 bits.
  const auto width = static_cast<std::uint64_t>(format.biWidth);
  const auto height =
      static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(format.biHeight)));
  return size == width * height || size == RoundUpTo4(width) * height;
}

TVideoLayout MakeFrameLayout(std::int32_t mode, const TBitmapInfoHeader& format,
                             std::uint32_t frameSize) {
  TVideoLayout layout;
  layout.Problem = FormatProblem(mode, format);
  if (!layout.Problem.empty()) return layout;

  // Both sides are at most TBitmap::MaxSide here, so no product below can overflow 64 bits.
  layout.Width = format.biWidth;
  layout.Height = static_cast<int>(std::llabs(static_cast<std::int64_t>(format.biHeight)));
  const std::uint64_t width = static_cast<std::uint64_t>(layout.Width);
  const std::uint64_t height = static_cast<std::uint64_t>(layout.Height);
  TSampleFormat& samples = layout.Samples;
  switch (mode) {
    case ModeGrey8:
      break;
    case ModeGrey16:
      samples.SampleBytes = 2;
      samples.Depth = 16;
      break;
    case ModePal8:
      samples.Kind = TSampleKind::Palette;
      break;
    default:
      samples.Kind = TSampleKind::Bgr;
      break;
  }
  const std::uint64_t pixelBytes = width * static_cast<std::uint64_t>(samples.PixelBytes());
  if (mode == ModeBgr24 || mode == ModePal8) {
    // Bitmap rows are padded to 4 bytes, but some writers leave the padding out at odd widths,
    // which shows in the chunk's size: exactly Height unpadded rows.
    const std::uint64_t padded = RoundUpTo4(pixelBytes);
    layout.RowStride =
        padded != pixelBytes && frameSize == height * pixelBytes ? pixelBytes : padded;
    layout.BottomUp = format.biHeight > 0;
  } else {
    // Grey rows are stored top row first. ffmpeg packs them (and pads an odd chunk with one byte
    // after it); GStreamer pads each row to 4 bytes, which shows in the chunk's size.
    const std::uint64_t padded = RoundUpTo4(pixelBytes);
    layout.RowStride = padded != pixelBytes && frameSize == height * padded ? padded : pixelBytes;
  }
  layout.BytesNeeded = (height - 1) * layout.RowStride + pixelBytes;
  if (layout.BytesNeeded > frameSize)
    layout.Problem =
        fmt::format("the frames hold {} bytes, fewer than a {} x {} picture needs ({} bytes)",
                    frameSize, layout.Width, layout.Height, layout.BytesNeeded);
  return layout;
}

}  // namespace tinyavi
