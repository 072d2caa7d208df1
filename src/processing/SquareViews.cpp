/*
 * Converts a square of samples into an 8-bit grey bitmap, a 24-bit colour bitmap, bottom-up DIB
 * bits, or a levelled square of the same format. The 8-bit views first reduce deep samples to a
 * byte and then apply the levels table, which is skipped where an identity table allows a plain
 * copy. Both colour views go through ColourRows, which knows its target only as a top row and a
 * step, so one routine fills rows in either direction. Mosaics are debayered on the way, using a
 * scratch buffer the caller can reuse.
 */
#include "processing/SquareViews.h"

#include <cmath>
#include <cstring>

#include "formats/Dib.h"
#include "formats/FrameDecode.h"
#include "processing/Debayer.h"

namespace {

std::size_t PixelCount(const TSquare& square) {
  return static_cast<std::size_t>(square.Side) * static_cast<std::size_t>(square.Side);
}

// The 8-bit view of sample `i` of the square (counted over every plane).
inline std::uint8_t SampleView(const TSquare& square, std::size_t i) {
  return square.Samples.SampleBytes == 1 ? square.Bytes()[i]
                                         : View8(square.Samples16()[i], square.Samples.Depth);
}

}  // namespace

void GreyView(const TSquare& square, const TLevelsTable& levels, TBitmap& grey) {
  grey.SetPixelFormat(TPixelFormat::pf8bit);
  grey.SetSize(square.Side, square.Side);
  const std::size_t pixels = PixelCount(square);
  // An empty bitmap has no row 0 to ask for.
  if (pixels == 0) return;
  std::uint8_t* out = grey.ScanLine(0);  // the bitmap's rows are packed
  const std::uint8_t* table = levels.Values.data();
  const TSampleFormat& s = square.Samples;
  // A colour pixel is shown by its green, the middle sample in both BGR and RGB order, and not by
  // a weighted mix of the three.
  if (s.Colour()) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = table[SampleView(square, 3 * i + 1)];
  } else if (s.SampleBytes == 1) {
    if (levels.Identity)
      std::memcpy(out, square.Bytes(), pixels);
    else
      for (std::size_t i = 0; i < pixels; ++i) out[i] = table[square.Bytes()[i]];
  } else if (levels.Identity) {
    Views16(square.Samples16(), out, pixels, s.Depth);
  } else {
    // The table has one entry per byte value, so a deep sample must be reduced to its 8-bit view
    // before the lookup.
    for (std::size_t i = 0; i < pixels; ++i) out[i] = table[SampleView(square, i)];
  }
}

namespace {

// Grey pixels as blue, green and red bytes, each pixel stored as four bytes whose last the next
// pixel overwrites: a store a pixel instead of three. The last pixel stays within the row.
void GreyAsBgr(const std::uint8_t* grey, std::uint8_t* out, std::size_t count,
               const TLevelsTable& levels) {
  if (count == 0) return;
  const std::uint8_t* table = levels.Values.data();
  const auto put = [&](std::size_t i, std::uint8_t v) {
    // The product repeats the byte: 0x12 becomes 0x121212, and 0xFF still fits in 24 bits. The
    // fourth byte stored is a zero that falls on the next pixel, so pixels must be put in
    // ascending order.
    const std::uint32_t three = v * 0x010101u;
    std::memcpy(out + 3 * i, &three, 4);
  };
  const std::size_t last = count - 1;
  if (levels.Identity)
    for (std::size_t i = 0; i < last; ++i) put(i, grey[i]);
  else
    for (std::size_t i = 0; i < last; ++i) put(i, table[grey[i]]);
  // Written byte by byte because a 4-byte store would run past the row: with 5 pixels the row has
  // 15 bytes, and a store at offset 12 would also touch byte 15.
  out[3 * last] = out[3 * last + 1] = out[3 * last + 2] = table[grey[last]];
}

// Row j of a colour view goes to Top + j · Step.
struct TColourRows {
  // The picture's first row, which is not the lowest address when Step is negative, as it is for a
  // bottom-up image.
  std::uint8_t* Top;
  std::ptrdiff_t Step;
  std::uint8_t* Row(std::size_t j) const { return Top + static_cast<std::ptrdiff_t>(j) * Step; }
};

// A mosaic's colours, debayered at its depth.
void DebayeredRows(const TSquare& square, const TLevelsTable& levels, const TColourRows& out,
                   std::vector<std::uint16_t>& scratch) {
  const TSampleFormat& s = square.Samples;
  const auto side = static_cast<std::size_t>(square.Side);
  const std::size_t rowBytes = 3 * side;
  // Debayer writes all rows in one unbroken run, so it can write to the target only if rows follow
  // each other downwards without padding. A side of 100 with a step of 300 qualifies; a step of
  // 304 for side 101, or any negative step, does not.
  const bool packed = out.Step == static_cast<std::ptrdiff_t>(rowBytes);
  if (s.SampleBytes == 1) {
    // Straight into the output when its rows are packed top first, else through the scratch.
    if (!packed) scratch.resize((rowBytes * side + 1) / 2);
    auto* bgr = packed ? out.Top : reinterpret_cast<std::uint8_t*>(scratch.data());
    Debayer(square.Bytes(), square.Side, square.Side, s.Pattern, bgr);
    for (std::size_t j = 0; j < side; ++j) {
      std::uint8_t* row = out.Row(j);
      if (!packed) std::memcpy(row, bgr + j * rowBytes, rowBytes);
      // Levels come after debayering, so colours are worked out from the samples as captured, not
      // from values the table has already clipped.
      if (!levels.Identity)
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = levels.Values[row[i]];
    }
    return;
  }
  // Here the scratch holds one 16-bit value per colour sample, so `rowBytes`, three per pixel,
  // serves as a count of values and not of bytes.
  scratch.resize(rowBytes * side);
  // The full-scale value goes along with the samples: a depth of 12 gives 4095. Reduction to 8
  // bits waits until the rows are copied out, so debayering works at the full depth.
  Debayer(square.Samples16(), square.Side, square.Side, s.Pattern, (1 << s.Depth) - 1,
          scratch.data());
  for (std::size_t j = 0; j < side; ++j) {
    std::uint8_t* row = out.Row(j);
    Views16(scratch.data() + j * rowBytes, row, rowBytes, s.Depth);
    if (!levels.Identity)
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] = levels.Values[row[i]];
  }
}

void ColourRows(const TSquare& square, const TLevelsTable& levels, const TColourRows& out,
                std::vector<std::uint16_t>& scratch) {
  const TSampleFormat& s = square.Samples;
  // A mosaic is handled as a whole square, because a photosite's missing colours come from its
  // neighbours in other rows; the other kinds can be converted row by row.
  if (s.Kind == TSampleKind::Bayer) return DebayeredRows(square, levels, out, scratch);
  const auto side = static_cast<std::size_t>(square.Side);
  const std::uint8_t* table = levels.Values.data();
  for (std::size_t j = 0; j < side; ++j) {
    std::uint8_t* row = out.Row(j);
    const std::size_t first = j * side;  // the row's first pixel in the square
    if (s.Colour()) {
      const bool rgb = s.Kind == TSampleKind::Rgb;
      // Only 8-bit BGR samples already have the byte order of the output, so only they can be
      // copied as they are.
      if (!rgb && s.SampleBytes == 1 && levels.Identity) {
        std::memcpy(row, square.Bytes() + 3 * first, 3 * side);
        continue;
      }
      // The output is blue, green, red. For an RGB square `2 - c` turns the order round: blue, c =
      // 0, is read from the pixel's third sample.
      for (std::size_t i = 0; i < side; ++i)
        for (std::size_t c = 0; c < 3; ++c)
          row[3 * i + c] = table[SampleView(square, 3 * (first + i) + (rgb ? 2 - c : c))];
    } else if (s.SampleBytes == 1) {
      GreyAsBgr(square.Bytes() + first, row, side, levels);
    } else {
      for (std::size_t i = 0; i < side; ++i)
        row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = table[SampleView(square, first + i)];
    }
  }
}

}  // namespace

void ColourView(const TSquare& square, const TLevelsTable& levels, TBitmap& bgr,
                std::vector<std::uint16_t>& scratch) {
  bgr.SetPixelFormat(TPixelFormat::pf24bit);
  bgr.SetSize(square.Side, square.Side);
  if (square.Side == 0) return;
  ColourRows(square, levels, {bgr.ScanLine(0), static_cast<std::ptrdiff_t>(bgr.RowBytes())},
             scratch);
}

void ColourDibView(const TSquare& square, const TLevelsTable& levels,
                   std::vector<std::uint8_t>& bits, std::vector<std::uint16_t>& scratch) {
  const auto side = static_cast<std::size_t>(square.Side);
  const auto stride = static_cast<std::size_t>(BytesPerScanline(side, 24, 32));
  // A reused vector keeps its old bytes, and ColourRows writes only the 3 * side bytes of pixels
  // in each row, so the padding has to be cleared separately. For side 101 that is one byte, 303
  // rounded up to 304.
  bits.resize(stride * side);
  if (side == 0) return;
  // Rows padded to whole words end in zeros.
  if (stride != 3 * side)
    for (std::size_t j = 0; j < side; ++j)
      std::memset(&bits[j * stride + 3 * side], 0, stride - 3 * side);
  // A DIB is stored bottom row first, so the picture's top row goes last. With side 100 and a
  // stride of 300, row 0 starts at byte 29700 and row 99 at byte 0.
  ColourRows(square, levels, {&bits[(side - 1) * stride], -static_cast<std::ptrdiff_t>(stride)},
             scratch);
}

// Applies levels without changing layout or depth, so a mosaic stays a mosaic. Bytes go through
// the table and deep samples are multiplied by the factor, so both arguments must describe the
// same levels.
void LevelledSamples(const TSquare& square, float levelsFactor, const TLevelsTable& levels,
                     TSquare& out) {
  const TSampleFormat& s = square.Samples;
  out.Reset(square.Side, s);
  const std::size_t samples = PixelCount(square) * static_cast<std::size_t>(s.Planes());
  if (s.SampleBytes == 1) {
    if (levels.Identity) {
      std::memcpy(out.Bytes(), square.Bytes(), samples);
      return;
    }
    for (std::size_t i = 0; i < samples; ++i) out.Bytes()[i] = levels.Values[square.Bytes()[i]];
    return;
  }
  const std::uint16_t* in = square.Samples16();
  std::uint16_t* to = out.Samples16();
  // A factor of exactly 1 changes nothing, so the samples are copied without a detour through
  // float.
  if (levelsFactor == 1.0f) {
    std::memcpy(to, in, 2 * samples);
    return;
  }
  // As ClampToByte does for bytes: a float product, rounded half to even, clamped to the depth.
  const float largest = static_cast<float>((1u << s.Depth) - 1);
  for (std::size_t i = 0; i < samples; ++i) {
    const float scaled = static_cast<float>(in[i]) * levelsFactor;
    // The limits are tested before the conversion, since a float outside the range of 16 bits has
    // no defined integer value. At 12 bits, 3000 × 1.5 = 4500 becomes 4095, and 1001 × 0.5 = 500.5
    // rounds to the even 500.
    to[i] = static_cast<std::uint16_t>(scaled > largest ? largest
                                       : scaled > 0.0f  ? std::nearbyint(scaled)
                                                        : 0.0f);
  }
}
