/*
 * Turns stored video samples into 8-bit views. DecodeFrame asks DecoderFor once for the row
 * function that fits the sample format, then runs it on each row, so the format is not tested
 * again for every pixel. The row functions share one signature and write three bytes a pixel in
 * blue, green, red order. Views16 stands apart from them: it takes a bare run of 2-byte samples in
 * host order and needs no layout.
 */
#include "formats/FrameDecode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// After the shift every sample fits a signed 16-bit lane, whose packing saturates at 255 as View8
// does.
void Views16(const void* samples, std::uint8_t* out, std::size_t count, int depth) {
  const auto* in = static_cast<const std::uint8_t*>(samples);
  std::size_t done = 0;
#if defined(__SSE2__)
  // At depth 12 the shift is 4: 4095 becomes 255, while a stray 65535 becomes 4095 and is packed
  // down to 255.
  const __m128i shift = _mm_cvtsi32_si128(depth - 8);
  for (; done + 8 <= count; done += 8) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * done));
    const __m128i views = _mm_srl_epi16(values, shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(views, views));
  }
#endif
  // Takes the up to seven samples the vector loop leaves over, or all of them where there is no
  // SSE2. The memcpy allows a sample to start at an odd address.
  for (; done < count; ++done) {
    std::uint16_t value;
    std::memcpy(&value, in + 2 * done, 2);
    out[done] = View8(value, depth);
  }
}

namespace {

void Mono8Row(const TVideoLayout&, const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, target += 3) target[0] = target[1] = target[2] = source[x];
}

void Bgr8Row(const TVideoLayout&, const std::uint8_t* source, std::uint8_t* target, int width) {
  std::memcpy(target, source, static_cast<std::size_t>(width) * 3);
}

void Rgb8Row(const TVideoLayout&, const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, source += 3, target += 3) {
    target[0] = source[2];
    target[1] = source[1];
    target[2] = source[0];
  }
}

// Entries are copied as they lie, so the palette must already be blue, green, red. Index 255 reads
// bytes 765 to 767, so it needs room for 256 entries whatever the frame uses.
void PaletteRow(const TVideoLayout& layout, const std::uint8_t* source, std::uint8_t* target,
                int width) {
  const std::uint8_t* palette = layout.Palette.data();
  for (int x = 0; x < width; ++x, target += 3) std::memcpy(target, palette + 3 * source[x], 3);
}

// The byte order is a template argument, which keeps its test out of the pixel loop.
template <bool BigEndian>
void Mono16Row(const TVideoLayout& layout, const std::uint8_t* source, std::uint8_t* target,
               int width) {
  const int depth = layout.Samples.Depth;
  for (int x = 0; x < width; ++x, source += 2, target += 3)
    target[0] = target[1] = target[2] = View8(StoredSample16(source, BigEndian), depth);
}

template <bool BigEndian, bool Rgb>
void Colour16Row(const TVideoLayout& layout, const std::uint8_t* source, std::uint8_t* target,
                 int width) {
  const int depth = layout.Samples.Depth;
  for (int x = 0; x < width; ++x, source += 6, target += 3) {
    const std::uint8_t first = View8(StoredSample16(source, BigEndian), depth);
    const std::uint8_t second = View8(StoredSample16(source + 2, BigEndian), depth);
    const std::uint8_t third = View8(StoredSample16(source + 4, BigEndian), depth);
    target[0] = Rgb ? third : first;
    target[1] = second;
    target[2] = Rgb ? first : third;
  }
}

using TRowDecoder = void (*)(const TVideoLayout&, const std::uint8_t*, std::uint8_t*, int);

// Mosaic samples share the grey functions: each cell shows as its own brightness, with no colour
// interpolated.
TRowDecoder DecoderFor(const TSampleFormat& samples) {
  const bool rgb = samples.Kind == TSampleKind::Rgb;
  if (samples.SampleBytes == 1) {
    switch (samples.Kind) {
      case TSampleKind::Palette:
        return PaletteRow;
      case TSampleKind::Rgb:
        return Rgb8Row;
      case TSampleKind::Bgr:
        return Bgr8Row;
      default:
        return Mono8Row;
    }
  }
  if (samples.Colour())
    return samples.BigEndian ? (rgb ? Colour16Row<true, true> : Colour16Row<true, false>)
                             : (rgb ? Colour16Row<false, true> : Colour16Row<false, false>);
  return samples.BigEndian ? Mono16Row<true> : Mono16Row<false>;
}

}  // namespace

void DecodeFrame(const TVideoLayout& layout, const std::uint8_t* data, TBitmap& bitmap) {
  const TRowDecoder decode = DecoderFor(layout.Samples);
  for (int y = 0; y < layout.Height; ++y) {
    // In a bottom-up frame of 480 rows, bitmap row 0 comes from stored row 479. Stepping by
    // RowStride rather than by the width passes over any padding at a row's end.
    const int stored = layout.BottomUp ? layout.Height - 1 - y : y;
    decode(layout, data + static_cast<std::uint64_t>(stored) * layout.RowStride, bitmap.ScanLine(y),
           layout.Width);
  }
}
