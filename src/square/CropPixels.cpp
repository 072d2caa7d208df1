/*
 * Cuts a square out of a frame view into a bitmap, passing the samples through a 256-entry table
 * on the way. The table is built once from the levels factor, so no float arithmetic is left in
 * the pixel loops. CutSquare works out the square's corner and picks the output layout, CutAny
 * picks the source pixel size, and Cut walks the rows, blackening what lies outside the frame and
 * giving the rest to ScaleRun.
 */
#include "square/CropPixels.h"

#include <algorithm>
#include <cstring>

std::uint8_t ClampToByte(float value) {
  // NaN fails this test and the `value > 0` below as well, so it gives 0; only values above 0 and
  // up to 255 reach the rounding and the cast.
  if (value > 255.0f) return 255;
  // Below zero only with a negative factor, which no control gives; a byte cannot hold it.
  if (!(value > 0.0f)) return 0;
  return static_cast<std::uint8_t>(RoundHalfEven(value));
}

TLevelsTable TLevelsTable::For(float levelsFactor) {
  TLevelsTable table;
  table.Identity = true;
  for (int value = 0; value < 256; ++value) {
    // A byte times a float is exact in double and rounds once to single precision, which is what
    // the float product gives.
    table.Values[value] = ClampToByte(static_cast<float>(value) * levelsFactor);
    // Judged on the finished entries, not on the factor, so a factor of 1.001 counts too: 254
    // becomes 254.254 and rounds back, 255 is clamped.
    table.Identity = table.Identity && table.Values[value] == value;
  }
  return table;
}

namespace {

// Writes `count` pixels of source row `in` (from its first pixel wanted) to `out`.
template <int PixelBytes, bool GreyCrop>
void ScaleRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
              const TLevelsTable& levels) {
  const std::uint8_t* table = levels.Values.data();
  if constexpr (GreyCrop) {
    constexpr int green = PixelBytes == 1 ? 0 : 1;
    // A plain copy needs source and crop pixels of the same size; wider pixels still have to be
    // picked apart.
    if (PixelBytes == 1 && levels.Identity) {
      std::memcpy(out, in, count);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = table[in[PixelBytes * i + green]];
  } else if constexpr (PixelBytes == 3) {
    if (levels.Identity) {
      std::memcpy(out, in, 3 * count);
      return;
    }
    for (std::size_t k = 0; k < 3 * count; ++k) out[k] = table[in[k]];
  } else {
    constexpr int grey = PixelBytes == 1 ? 0 : 1;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t v = table[in[PixelBytes * i + grey]];
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
  }
}

template <int PixelBytes, bool GreyCrop>
void Cut(const TFrameView& frame, std::int64_t left, std::int64_t top, std::int64_t side,
         const TLevelsTable& levels, TBitmap& crop) {
  constexpr std::int64_t outBytes = GreyCrop ? 1 : 3;
  // Crop columns [first, last) have a source pixel; the rest is black.
  const std::int64_t first = std::clamp<std::int64_t>(-left, 0, side);
  // With `left` −3, `side` 10 and a frame 5 wide, `first` is 3 and `last` 8: crop columns 3 to 7
  // take frame columns 0 to 4. The lower bound `first` makes the range empty, not negative, for a
  // square wholly right of the frame.
  const std::int64_t last = std::clamp<std::int64_t>(frame.Width - left, first, side);
  const std::size_t rowBytes = crop.RowBytes();
  for (std::int64_t j = 0; j < side; ++j) {
    std::uint8_t* out = crop.ScanLine(static_cast<int>(j));
    const std::int64_t sy = top + j;
    // An empty column range must leave here, before a source pointer outside the row is formed.
    if (sy < 0 || sy >= frame.Height || first == last) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    std::memset(out, 0, static_cast<std::size_t>(outBytes * first));
    ScaleRun<PixelBytes, GreyCrop>(frame.Row(static_cast<int>(sy)) + PixelBytes * (left + first),
                                   out + outBytes * first, static_cast<std::size_t>(last - first),
                                   levels);
    std::memset(out + outBytes * last, 0, static_cast<std::size_t>(outBytes * (side - last)));
  }
}

template <bool GreyCrop>
void CutAny(const TFrameView& frame, std::int64_t left, std::int64_t top, std::int64_t side,
            const TLevelsTable& levels, TBitmap& crop) {
  switch (frame.PixelBytes) {
    case 1:
      return Cut<1, GreyCrop>(frame, left, top, side, levels, crop);
    case 2:
      return Cut<2, GreyCrop>(frame, left, top, side, levels, crop);
    default:
      return Cut<3, GreyCrop>(frame, left, top, side, levels, crop);
  }
}

}  // namespace

void CutSquare(const TFrameView& frame, std::int32_t cx, std::int32_t cy, std::int32_t radius,
               const TLevelsTable& levels, TBitmap& crop) {
  const std::int64_t side = crop.Width();
  // Widened before subtracting, so that a centre near the 32-bit limits cannot overflow.
  const std::int64_t left =
      static_cast<std::int64_t>(cx) - radius;  // frame column of crop column 0
  const std::int64_t top = static_cast<std::int64_t>(cy) - radius;
  if (crop.PixelFormat() == TPixelFormat::pf8bit)
    CutAny<true>(frame, left, top, side, levels, crop);
  else
    CutAny<false>(frame, left, top, side, levels, crop);
}
