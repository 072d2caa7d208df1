/*
 * Copies a square of samples out of a frame that may cover it only partly, filling the rest with
 * zeros. Samples keep their stored layout, except that palette indexes are looked up and 2-byte
 * samples come out in host byte order. A square must be given its side and format with Reset
 * before CutSquareSamples fills it, since the cut takes both from the square.
 */
#include "processing/Square.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

void TSquare::Reset(int side, const TSampleFormat& samples) {
  Side = side;
  Samples = samples;
  // Storage is counted in 2-byte units, so that it can serve 16-bit samples too; an odd size is
  // rounded up, 25 bytes taking 13 units.
  FStorage.resize((ByteCount() + 1) / 2);
}

namespace {

// Copies `count` 2-byte samples into host order.
void CopySamples16(const std::uint8_t* in, std::uint16_t* out, std::size_t count, bool bigEndian) {
  if (!bigEndian && std::endian::native == std::endian::little) {
    std::memcpy(out, in, 2 * count);
    return;
  }
  // Building each value from its two bytes gives the same result on any host: bytes 0x12 0x34
  // become 0x1234 when big-endian and 0x3412 otherwise.
  for (std::size_t i = 0; i < count; ++i, in += 2)
    out[i] = static_cast<std::uint16_t>(bigEndian ? in[0] << 8 | in[1] : in[1] << 8 | in[0]);
}

}  // namespace

std::array<std::uint8_t, 256> PaletteGreens(const TPalette& palette) {
  std::array<std::uint8_t, 256> greens;
  for (std::size_t i = 0; i < greens.size(); ++i) greens[i] = palette[3 * i + 1];
  return greens;
}

// True only if each entry equals its own index in all three colours, entry 7 being 7, 7, 7. An
// index is then already its grey value and can be copied without a lookup.
bool GreyPalette(const TPalette& palette) {
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (palette[3 * i + c] != i) return false;
  return true;
}

TSampleFormat SquareFormatFor(const TSampleFormat& stored) {
  TSampleFormat format = stored;
  if (format.Kind == TSampleKind::Palette) format.Kind = TSampleKind::Bgr;
  // CopySamples16 has swapped the bytes by the time they are in the square, so keeping the flag
  // would make a reader swap them again.
  format.BigEndian = false;
  return format;
}

void CutSquareSamples(const TFrameView& frame, const TSampleFormat& stored,
                      const TPaletteTables& palette, std::int64_t left, std::int64_t top,
                      TSquare& square, std::int64_t firstRow, std::int64_t endRow) {
  const std::int64_t side = square.Side;
  const std::size_t pixelBytes = static_cast<std::size_t>(stored.PixelBytes());
  const std::size_t squarePixelBytes = static_cast<std::size_t>(square.Samples.PixelBytes());
  const std::size_t planes = static_cast<std::size_t>(stored.Planes());
  // Square columns [first, last) have a source pixel; the rest is black.
  const std::int64_t first = std::clamp<std::int64_t>(-left, 0, side);
  // For a side of 100 and a frame 640 wide, left = -10 gives [10, 100) and left = 600 gives [0,
  // 40). A square wholly to the right, left = 700, gives the empty [0, 0), because the lower bound
  // of the clamp is `first`.
  const std::int64_t last = std::clamp<std::int64_t>(frame.Width - left, first, side);
  const std::size_t rowBytes = square.RowBytes();
  // A palette's pixels become their colours, or only their greens in a mono square (unless they
  // are their own greys, which are copied as they are).
  const bool indexed = stored.Kind == TSampleKind::Palette;
  const bool colours = indexed && square.Samples.Kind != TSampleKind::Mono;
  const bool greens = indexed && !colours && !palette.Grey;
  // Rows outside [firstRow, endRow) are left untouched, so a square can be filled in separate
  // bands of rows; it is complete only once the bands cover it.
  for (std::int64_t j = std::max<std::int64_t>(firstRow, 0); j < std::min(endRow, side); ++j) {
    std::uint8_t* out = square.Bytes() + static_cast<std::size_t>(j) * rowBytes;
    const std::int64_t sy = top + j;
    if (sy < 0 || sy >= frame.Height || first == last) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    const std::size_t before = static_cast<std::size_t>(first) * squarePixelBytes;
    const std::size_t count = static_cast<std::size_t>(last - first);
    std::memset(out, 0, before);
    // `left + first` is never negative here: a negative left is cancelled by `first`. Offsets into
    // the frame use the stored pixel size and those into the square its own, which differ when one
    // index byte becomes three colour bytes.
    const std::uint8_t* in = frame.Row(static_cast<int>(sy)) + (left + first) * pixelBytes;
    if (colours)
      LookUpColours(in, out + before, count, palette.Colours);
    else if (greens)
      LookUpBytes(in, out + before, count, palette.Greens);
    else if (stored.SampleBytes == 1)
      std::memcpy(out + before, in, count * pixelBytes);
    else
      CopySamples16(in, square.Samples16() + (static_cast<std::size_t>(j) * rowBytes + before) / 2,
                    count * planes, stored.BigEndian);
    const std::size_t after = before + count * squarePixelBytes;
    std::memset(out + after, 0, rowBytes - after);
  }
}
