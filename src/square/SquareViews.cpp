#include "square/SquareViews.h"

#include <cmath>
#include <cstring>

#include "formats/Dib.h"
#include "formats/FrameDecode.h"
#include "square/Debayer.h"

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
  if (pixels == 0) return;
  std::uint8_t* out = grey.ScanLine(0);  // the bitmap's rows are packed
  const std::uint8_t* table = levels.Values.data();
  const TSampleFormat& s = square.Samples;
  if (s.Colour() && s.SampleBytes == 1) {
    const std::uint8_t* greens = square.Bytes() + 1;
    if (levels.Identity)
      for (std::size_t i = 0; i < pixels; ++i) out[i] = greens[3 * i];
    else
      for (std::size_t i = 0; i < pixels; ++i) out[i] = table[greens[3 * i]];
  } else if (s.Colour()) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = table[SampleView(square, 3 * i + 1)];
  } else if (s.SampleBytes == 1) {
    if (levels.Identity)
      std::memcpy(out, square.Bytes(), pixels);
    else
      for (std::size_t i = 0; i < pixels; ++i) out[i] = table[square.Bytes()[i]];
  } else if (levels.Identity) {
    Views16(square.Samples16(), out, pixels, s.Depth);
  } else {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = table[SampleView(square, i)];
  }
}

namespace {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Byte shuffles of sixteen pixels at a time: one instruction each where the processor has them.
#define VORLISK_EXPAND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORLISK_EXPAND_CLONES
#endif

// Grey pixels as blue, green and red bytes: sixteen at a time through three byte shuffles, the
// rest each stored as four bytes whose last the next pixel overwrites (the last pixel stays within
// the row).
VORLISK_EXPAND_CLONES
void GreyAsBgr(const std::uint8_t* grey, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
#if !defined(__clang__)  // clang spells the shuffle differently; its builds take the plain loop
  typedef std::uint8_t TBytes16 __attribute__((vector_size(16)));
  constexpr TBytes16 first = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5};
  constexpr TBytes16 second = {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10};
  constexpr TBytes16 third = {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15};
  for (; i + 16 <= count; i += 16) {
    TBytes16 g;
    std::memcpy(&g, grey + i, 16);
    const TBytes16 parts[3] = {__builtin_shuffle(g, first), __builtin_shuffle(g, second),
                               __builtin_shuffle(g, third)};
    std::memcpy(out + 3 * i, parts, 48);
  }
#endif
  if (i == count) return;
  for (; i + 1 < count; ++i) {
    const std::uint32_t three = grey[i] * 0x010101u;
    std::memcpy(out + 3 * i, &three, 4);
  }
  out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i];
}

// Squares up to this many bytes of colours are debayered into memory of the frame's thread and
// copied out in one piece (within what a core's own cache keeps).
constexpr std::size_t LocalColourBytes = std::size_t{256} << 10;

// Debayers the mosaic square into `top`, row j at top + j · step, and applies the levels.
void DebayerInto(const TSquare& square, const TLevelsTable& levels, std::uint8_t* top,
                 std::ptrdiff_t step) {
  const TSampleFormat& s = square.Samples;
  const int side = square.Side;
  if (s.SampleBytes == 1)
    Debayer(square.Bytes(), side, side, side, s.Pattern, top, step);
  else
    DebayerViews(square.Samples16(), side, side, side, s.Pattern, s.Depth, top, step);
  if (levels.Identity) return;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(side);
  for (int j = 0; j < side; ++j) {
    std::uint8_t* row = top + j * step;
    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = levels.Values[row[i]];
  }
}

// A mosaic's colours, debayered at its depth. The output is most often memory that another
// thread read last (the one that wrote out an earlier frame from it), where each of the debayer's
// many small stores would wait for its line: with two threads that doubled the debayer's time.
// Debayered into `scratch`, which stays in this thread's cache, the colours go out in one copy,
// which takes whole lines.
void DebayeredRows(const TSquare& square, const TLevelsTable& levels, const TSquareRows& out,
                   std::vector<std::uint16_t>& scratch) {
  const auto side = static_cast<std::size_t>(square.Side);
  const std::size_t rowBytes = 3 * side;
  const std::size_t bytes = rowBytes * side;
  if (bytes > LocalColourBytes) return DebayerInto(square, levels, out.Top, out.Step);
  scratch.resize((bytes + 1) / 2);
  auto* colours = reinterpret_cast<std::uint8_t*>(scratch.data());
  // The rows in the order the output keeps them, so that packed rows go out in a single copy.
  const bool bottomFirst = out.Step < 0;
  const auto step = static_cast<std::ptrdiff_t>(rowBytes);
  DebayerInto(square, levels, bottomFirst ? colours + bytes - rowBytes : colours,
              bottomFirst ? -step : step);
  if (out.Step == step || out.Step == -step) {
    std::memcpy(bottomFirst ? out.Row(side - 1) : out.Top, colours, bytes);
    return;
  }
  for (std::size_t j = 0; j < side; ++j) {
    const std::size_t stored = bottomFirst ? side - 1 - j : j;  // row j's place in `colours`
    std::memcpy(out.Row(j), colours + stored * rowBytes, rowBytes);
  }
}

void ColourRows(const TSquare& square, const TLevelsTable& levels, const TSquareRows& out,
                std::vector<std::uint16_t>& scratch) {
  const TSampleFormat& s = square.Samples;
  if (s.Kind == TSampleKind::Bayer) return DebayeredRows(square, levels, out, scratch);
  const auto side = static_cast<std::size_t>(square.Side);
  const std::uint8_t* table = levels.Values.data();
  // A grey row's 8-bit view with the levels applied, when it is not the square's row itself.
  scratch.resize((side + 1) / 2);
  auto* grey = reinterpret_cast<std::uint8_t*>(scratch.data());
  for (std::size_t j = 0; j < side; ++j) {
    std::uint8_t* row = out.Row(j);
    const std::size_t first = j * side;  // the row's first pixel in the square
    if (s.Colour()) {
      const bool rgb = s.Kind == TSampleKind::Rgb;
      if (!rgb && s.SampleBytes == 1 && levels.Identity) {
        std::memcpy(row, square.Bytes() + 3 * first, 3 * side);
        continue;
      }
      for (std::size_t i = 0; i < side; ++i)
        for (std::size_t c = 0; c < 3; ++c)
          row[3 * i + c] = table[SampleView(square, 3 * (first + i) + (rgb ? 2 - c : c))];
    } else if (s.SampleBytes == 1 && levels.Identity) {
      GreyAsBgr(square.Bytes() + first, row, side);
    } else {
      if (s.SampleBytes == 1)
        std::memcpy(grey, square.Bytes() + first, side);
      else
        Views16(square.Samples16() + first, grey, side, s.Depth);
      if (!levels.Identity)
        for (std::size_t i = 0; i < side; ++i) grey[i] = table[grey[i]];
      GreyAsBgr(grey, row, side);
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

TSquareRows DibRows(int width, int height, std::vector<std::uint8_t>& bits) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  const auto h = static_cast<std::size_t>(std::max(height, 0));
  const auto stride = static_cast<std::size_t>(BytesPerScanline(w, 24, 32));
  bits.resize(stride * h);
  if (h == 0) return {};
  // Rows padded to whole words end in zeros.
  if (stride != 3 * w)
    for (std::size_t j = 0; j < h; ++j) std::memset(&bits[j * stride + 3 * w], 0, stride - 3 * w);
  return {&bits[(h - 1) * stride], -static_cast<std::ptrdiff_t>(stride)};
}

void ColourDibView(const TSquare& square, const TLevelsTable& levels,
                   std::vector<std::uint8_t>& bits, std::vector<std::uint16_t>& scratch) {
  const TSquareRows rows = DibRows(square.Side, square.Side, bits);
  if (square.Side != 0) ColourRows(square, levels, rows, scratch);
}

void GreyDibView(const TBitmap& grey, std::vector<std::uint8_t>& bits) {
  const TSquareRows rows = DibRows(grey.Width(), grey.Height(), bits);
  for (int j = 0; j < grey.Height(); ++j)
    GreyAsBgr(grey.ScanLine(j), rows.Row(j), static_cast<std::size_t>(grey.Width()));
}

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
  if (levelsFactor == 1.0f) {
    std::memcpy(to, in, 2 * samples);
    return;
  }
  // As ClampToByte does for bytes: a float product, rounded half to even, clamped to the depth.
  const float largest = static_cast<float>((1u << s.Depth) - 1);
  for (std::size_t i = 0; i < samples; ++i) {
    const float scaled = static_cast<float>(in[i]) * levelsFactor;
    to[i] = static_cast<std::uint16_t>(scaled > largest ? largest
                                       : scaled > 0.0f  ? std::nearbyint(scaled)
                                                        : 0.0f);
  }
}
