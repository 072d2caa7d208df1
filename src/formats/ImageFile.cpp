/*
 * Tells image files apart by their first bytes and hands out the matching probe and decode
 * functions, so that callers need not know the formats. It also holds what the formats have in
 * common: the frame layout derived from a header, the factor that brings deep samples to 16 bits,
 * and the size limits.
 */
#include "formats/ImageFile.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "formats/FitsImage.h"
#include "formats/PngImage.h"
#include "formats/TiffImage.h"

const char* ImageKindName(TImageKind kind) {
  switch (kind) {
    case TImageKind::Fits:
      return "FITS";
    case TImageKind::Tiff:
      return "TIFF";
    case TImageKind::Png:
      return "PNG";
    case TImageKind::None:
      break;
  }
  return "no image";
}

// `size` is the number of bytes really read, so a file shorter than a signature cannot match it.
TImageKind ImageKindOf(const std::uint8_t* start, std::size_t size) {
  const auto startsWith = [&](const char* signature, std::size_t length) {
    return size >= length && std::memcmp(start, signature, length) == 0;
  };
  // A FITS file opens with its SIMPLE card; TIFF with its byte order and 42 (43 for BigTIFF).
  if (startsWith("SIMPLE  =", 9)) return TImageKind::Fits;
  // These signatures contain zero bytes, hence the explicit lengths and memcmp: a string
  // comparison would stop at the zero.
  if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) ||
      startsWith("MM\0+", 4))
    return TImageKind::Tiff;
  if (startsWith("\x89PNG\r\n\x1a\n", 8)) return TImageKind::Png;
  return TImageKind::None;
}

TSampleFormat TImageInfo::Samples() const {
  TSampleFormat samples;
  samples.Kind = Planes == 3                      ? TSampleKind::Rgb
                 : Pattern != TBayerPattern::None ? TSampleKind::Bayer
                                                  : TSampleKind::Mono;
  // Three planes win over a pattern, so a colour image is never also marked as a mosaic.
  samples.Pattern = Planes == 3 ? TBayerPattern::None : Pattern;
  samples.SampleBytes = SampleBytes();
  // This is the depth of the container, 8 or 16; TImageFolder replaces it for 2-byte samples with
  // the depth it measures.
  samples.Depth = 8 * SampleBytes();
  return samples;
}

std::uint64_t TImageInfo::RowBytes() const {
  return static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(Planes * SampleBytes());
}

std::uint64_t TImageInfo::FrameBytes() const {
  return RowBytes() * static_cast<std::uint64_t>(Height);
}

TDeepScale DeepScaleFor(double largest, bool floating) {
  // Written as a negation so that NaN is caught too; such data, like an all-zero image, keeps the
  // factor 1.
  if (!(largest > 0) || !std::isfinite(largest)) return {};
  if (floating && largest <= 1) return {65535.0};
  if (largest <= 65535) return {};
  // A largest sample of 131070 gives the factor 0.5.
  return {65535.0 / largest};
}

// Null for None, so callers must rule that kind out before calling the result.
TImageProbe ProbeFor(TImageKind kind) {
  switch (kind) {
    case TImageKind::Fits:
      return ProbeFitsImage;
    case TImageKind::Tiff:
      return ProbeTiffImage;
    case TImageKind::Png:
      return ProbePngImage;
    case TImageKind::None:
      break;
  }
  return nullptr;
}

TImageDecode DecoderFor(TImageKind kind) {
  switch (kind) {
    case TImageKind::Fits:
      return DecodeFitsImage;
    case TImageKind::Tiff:
      return DecodeTiffImage;
    case TImageKind::Png:
      return DecodePngImage;
    case TImageKind::None:
      break;
  }
  return nullptr;
}

std::string CheckImageSize(std::int64_t width, std::int64_t height, int planes, int sampleBytes) {
  if (width <= 0 || height <= 0)
    return fmt::format("the image has no pixels ({} × {})", width, height);
  if (width > kImageMaxSide || height > kImageMaxSide)
    return fmt::format("the image is too large ({} × {})", width, height);
  // With both sides at most 65536 the product stays far below 64 bits, which is why the sides are
  // checked first. 20000 × 20000 with three 2-byte planes is 2400000000 bytes and is refused as
  // 2288 MiB.
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) *
                              static_cast<std::uint64_t>(height) *
                              static_cast<std::uint64_t>(planes * sampleBytes);
  if (bytes > kImageMaxBytes)
    return fmt::format("the image is too large ({} × {}, {} MiB)", width, height, bytes >> 20);
  return {};
}
