/*
 * Cuts a square from a frame into storage at the input's depth, turning palette indexes into
 * colours or greens and 2-byte samples into host order. Reset must come first, since the square's
 * Samples set both its row size and which palette conversion runs. CutRows then walks the rows,
 * blackens what lies outside the frame and hands each covered run to the conversion chosen here.
 */
#include "square/Square.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

void TSquare::Reset(int side, const TSampleFormat& samples) {
  Side = side;
  Samples = samples;
  // Rounded up to whole 16-bit units: 9 bytes take 5. Earlier pixels can remain until their rows
  // are cut again.
  FStorage.resize((ByteCount() + 1) / 2);
}

namespace {

// Copies `count` 2-byte samples into host order.
void CopySamples16(const std::uint8_t* in, std::uint16_t* out, std::size_t count, bool bigEndian) {
  if (!bigEndian && std::endian::native == std::endian::little) {
    std::memcpy(out, in, 2 * count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, in += 2)
    out[i] = static_cast<std::uint16_t>(bigEndian ? in[0] << 8 | in[1] : in[1] << 8 | in[0]);
}

}  // namespace

std::array<std::uint8_t, 256> PaletteGreens(const TPalette& palette) {
  std::array<std::uint8_t, 256> greens;
  for (std::size_t i = 0; i < greens.size(); ++i) greens[i] = palette[3 * i + 1];
  return greens;
}

bool GreyPalette(const TPalette& palette) {
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (palette[3 * i + c] != i) return false;
  return true;
}

TSampleFormat SquareFormatFor(const TSampleFormat& stored) {
  TSampleFormat format = stored;
  if (format.Kind == TSampleKind::Palette) format.Kind = TSampleKind::Bgr;
  // CopySamples16 leaves host order, so keeping the stored flag would misdescribe the square's
  // samples.
  format.BigEndian = false;
  return format;
}

void CutSquareSamples(const TFrameView& frame, const TSampleFormat& stored,
                      const TPaletteTables& palette, std::int64_t left, std::int64_t top,
                      TSquare& square, std::int64_t firstRow, std::int64_t endRow) {
  const std::size_t pixelBytes = static_cast<std::size_t>(stored.PixelBytes());
  const std::size_t planes = static_cast<std::size_t>(stored.Planes());
  // A palette's pixels become their colours, or only their greens in a mono square (unless they
  // are their own greys, which are copied as they are).
  const bool indexed = stored.Kind == TSampleKind::Palette;
  const bool colours = indexed && square.Samples.Kind != TSampleKind::Mono;
  const bool greens = indexed && !colours && !palette.Grey;
  const TSquareRows rows{square.Bytes(), static_cast<std::ptrdiff_t>(square.RowBytes())};
  CutRows(frame, square.Side, left, top, pixelBytes,
          static_cast<std::size_t>(square.Samples.PixelBytes()), rows, firstRow, endRow,
          [&](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            // Palette cases come first because indexes would otherwise be copied as plain samples.
            // For 2-byte samples the byte offset of out is halved into a sample index: in a mono
            // square of side 100, row 2 starts at byte 400, sample 200.
            if (colours)
              LookUpColours(in, out, count, palette.Colours);
            else if (greens)
              LookUpBytes(in, out, count, palette.Greens);
            else if (stored.SampleBytes == 1)
              std::memcpy(out, in, count * pixelBytes);
            else
              CopySamples16(in, square.Samples16() + (out - square.Bytes()) / 2, count * planes,
                            stored.BigEndian);
          });
}
