#include "processing/SquareViews.h"

#include <cmath>
#include <cstring>

#include "formats/FrameDecode.h"
#include "processing/Debayer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::size_t PixelCount(const TSquare& square) {
  return static_cast<std::size_t>(square.Side) * static_cast<std::size_t>(square.Side);
}

// The 8-bit view of sample `i` of the square (counted over every plane).
inline std::uint8_t SampleView(const TSquare& square, std::size_t i) {
  return square.Samples.SampleBytes == 1 ? square.Bytes()[i]
                                         : View8(square.Samples16()[i], square.Samples.Depth);
}

// The 8-bit views of `count` 2-byte samples of `depth` (9 to 16) bits, eight at a time; how many
// were done. After the shift every sample fits a signed 16-bit lane, whose packing saturates at
// 255 as View8 does.
std::size_t Views16(const std::uint16_t* in, std::uint8_t* out, std::size_t count, int depth) {
  std::size_t done = 0;
#if defined(__SSE2__)
  const __m128i shift = _mm_cvtsi32_si128(depth - 8);
  for (; done + 8 <= count; done += 8) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i views = _mm_srl_epi16(samples, shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(views, views));
  }
#endif
  for (; done < count; ++done) out[done] = View8(in[done], depth);
  return done;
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
  if (s.Colour()) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = table[SampleView(square, 3 * i + 1)];
  } else if (s.SampleBytes == 1) {
    if (levels.Identity)
      std::memcpy(out, square.Bytes(), pixels);
    else
      for (std::size_t i = 0; i < pixels; ++i) out[i] = table[square.Bytes()[i]];
  } else {
    const std::size_t done =
        levels.Identity ? Views16(square.Samples16(), out, pixels, s.Depth) : 0;
    for (std::size_t i = done; i < pixels; ++i) out[i] = table[SampleView(square, i)];
  }
}

namespace {

// A mosaic's colours, debayered at its depth.
void DebayeredView(const TSquare& square, const TLevelsTable& levels, std::uint8_t* out,
                   std::vector<std::uint16_t>& scratch) {
  const TSampleFormat& s = square.Samples;
  const std::size_t bytes = 3 * PixelCount(square);
  if (s.SampleBytes == 1) {
    Debayer(square.Bytes(), square.Side, square.Side, s.Pattern, out);
    if (!levels.Identity)
      for (std::size_t i = 0; i < bytes; ++i) out[i] = levels.Values[out[i]];
    return;
  }
  scratch.resize(bytes);
  Debayer(square.Samples16(), square.Side, square.Side, s.Pattern, (1 << s.Depth) - 1,
          scratch.data());
  Views16(scratch.data(), out, bytes, s.Depth);
  if (!levels.Identity)
    for (std::size_t i = 0; i < bytes; ++i) out[i] = levels.Values[out[i]];
}

}  // namespace

void ColourView(const TSquare& square, const TLevelsTable& levels, TBitmap& bgr,
                std::vector<std::uint16_t>& scratch) {
  bgr.SetPixelFormat(TPixelFormat::pf24bit);
  bgr.SetSize(square.Side, square.Side);
  const std::size_t pixels = PixelCount(square);
  if (pixels == 0) return;
  std::uint8_t* out = bgr.ScanLine(0);
  const std::uint8_t* table = levels.Values.data();
  const TSampleFormat& s = square.Samples;
  if (s.Kind == TSampleKind::Bayer) {
    DebayeredView(square, levels, out, scratch);
  } else if (s.Colour()) {
    const bool rgb = s.Kind == TSampleKind::Rgb;
    if (!rgb && s.SampleBytes == 1 && levels.Identity) {
      std::memcpy(out, square.Bytes(), 3 * pixels);
      return;
    }
    for (std::size_t i = 0; i < pixels; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        out[3 * i + c] = table[SampleView(square, 3 * i + (rgb ? 2 - c : c))];
  } else {
    for (std::size_t i = 0; i < pixels; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = table[SampleView(square, i)];
  }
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
