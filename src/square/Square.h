// The square around the planet as cut from a frame, at the input's depth: what every output and the
// preview are made from (Y800 and colour AVI take 8-bit views of it, SER output its samples).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/VideoSource.h"
#include "platform/FrameView.h"
#include "square/PaletteLookup.h"

struct TSquare {
  int Side = 0;
  // Of the samples held: the input's kind, pattern and depth (a palette's colours as blue, green,
  // red); 2-byte samples are in host order.
  TSampleFormat Samples;

  // Side rows of Side pixels of Samples.Planes() samples, top row first, packed.
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(FStorage.data()); }
  const std::uint8_t* Bytes() const {
    return reinterpret_cast<const std::uint8_t*>(FStorage.data());
  }
  std::uint16_t* Samples16() { return FStorage.data(); }
  const std::uint16_t* Samples16() const { return FStorage.data(); }
  std::size_t RowBytes() const {
    return static_cast<std::size_t>(Side) * static_cast<std::size_t>(Samples.PixelBytes());
  }
  std::size_t ByteCount() const { return RowBytes() * static_cast<std::size_t>(Side); }

  // Sizes the square for `side` and `samples`, keeping its memory when it fits.
  void Reset(int side, const TSampleFormat& samples);

 private:
  std::vector<std::uint16_t> FStorage;  // 16-bit units so that 2-byte samples are aligned
};

// True when every entry of `palette` is the grey of its own index: its pixels are then 8-bit grey
// as they lie (what capture programs of grey cameras write as palette frames).
bool GreyPalette(const TPalette& palette);

// The green of every entry of `palette`.
std::array<std::uint8_t, 256> PaletteGreens(const TPalette& palette);

// What the cutting of palette pixels looks up, made once for a file's palette.
struct TPaletteTables {
  explicit TPaletteTables(const TPalette& palette)
      : Grey(GreyPalette(palette)),
        Greens(PaletteGreens(palette)),
        Colours(ColourEntries(palette)) {}
  bool Grey;  // GreyPalette
  TByteTable Greens;
  TColourTable Colours;
};

// Where the rows of a square go: row j at Top + j · Step (bottom first when Step is negative).
struct TSquareRows {
  std::uint8_t* Top = nullptr;
  std::ptrdiff_t Step = 0;
  std::uint8_t* Row(std::int64_t j) const { return Top + static_cast<std::ptrdiff_t>(j) * Step; }
};

// The walk that cutting a square takes: rows `firstRow` up to `endRow` of the square of `side`
// from column `left` and row `top` of `frame`, each into `rows` at `outPixelBytes` a pixel. Where
// the square covers frame pixels, `put(in, out, count)` makes `count` pixels at `out` from those at
// `in`, stored at `inPixelBytes` a pixel; the rest of each row is black (0). Only the frame rows
// the square covers are read.
template <typename TPut>
void CutRows(const TFrameView& frame, std::int64_t side, std::int64_t left, std::int64_t top,
             std::size_t inPixelBytes, std::size_t outPixelBytes, const TSquareRows& rows,
             std::int64_t firstRow, std::int64_t endRow, TPut&& put) {
  // Square columns [first, last) have a source pixel.
  const std::int64_t first = std::clamp<std::int64_t>(-left, 0, side);
  const std::int64_t last = std::clamp<std::int64_t>(frame.Width - left, first, side);
  const std::size_t rowBytes = static_cast<std::size_t>(side) * outPixelBytes;
  const std::size_t before = static_cast<std::size_t>(first) * outPixelBytes;
  const auto count = static_cast<std::size_t>(last - first);
  const std::size_t after = before + count * outPixelBytes;
  for (std::int64_t j = std::max<std::int64_t>(firstRow, 0); j < std::min(endRow, side); ++j) {
    std::uint8_t* out = rows.Row(j);
    const std::int64_t sy = top + j;
    if (sy < 0 || sy >= frame.Height || count == 0) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    if (before != 0) std::memset(out, 0, before);  // most rows lie wholly inside the frame
    put(frame.Row(static_cast<int>(sy)) + (left + first) * static_cast<std::int64_t>(inPixelBytes),
        out + before, count);
    if (after != rowBytes) std::memset(out + after, 0, rowBytes - after);
  }
}

// The kind of square cut from frames stored as `stored`: the same, but for palette pixels, which
// become their colours (a palette has no black to stand for what lies outside the frame).
TSampleFormat SquareFormatFor(const TSampleFormat& stored);

// Fills `square` (already Reset to its side and SquareFormatFor the stored samples) with the pixels
// of `frame` from column `left` and row `top` on, black (0) where it reaches past the frame. The
// view's rows hold samples stored as `stored` says (2-byte samples in either byte order, palette
// pixels through `palette`'s tables: their colours, or their greens in an 8-bit mono square); only
// the frame rows that the square covers are read. Only the square's rows from `firstRow` up to
// `endRow` are filled when given (a frame read in bands).
void CutSquareSamples(const TFrameView& frame, const TSampleFormat& stored,
                      const TPaletteTables& palette, std::int64_t left, std::int64_t top,
                      TSquare& square, std::int64_t firstRow = 0,
                      std::int64_t endRow = TBitmap::MaxSide);
