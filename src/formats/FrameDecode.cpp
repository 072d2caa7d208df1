#include "formats/FrameDecode.h"

#include <cstring>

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

void PaletteRow(const TVideoLayout& layout, const std::uint8_t* source, std::uint8_t* target,
                int width) {
  const std::uint8_t* palette = layout.Palette.data();
  for (int x = 0; x < width; ++x, target += 3) std::memcpy(target, palette + 3 * source[x], 3);
}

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
    const int stored = layout.BottomUp ? layout.Height - 1 - y : y;
    decode(layout, data + static_cast<std::uint64_t>(stored) * layout.RowStride, bitmap.ScanLine(y),
           layout.Width);
  }
}
