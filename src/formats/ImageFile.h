// What the image readers (FITS, TIFF, PNG) give for one image file: its header and its samples,
// laid out the way the frame pipeline reads stored frames. Each reader works on a ByteSource, so
// that a folder reads files on disk and the fuzzers read bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/BayerPattern.h"
#include "formats/VideoSource.h"
#include "platform/ByteSource.h"

enum class TImageKind { None, Fits, Tiff, Png };

const char* ImageKindName(TImageKind kind);  // "FITS", "TIFF", "PNG"

// The kind of image a file's first bytes announce; None for anything else (a folder's other
// files, which are passed over).
TImageKind ImageKindOf(const std::uint8_t* start, std::size_t size);
// The bytes ImageKindOf needs to tell every kind.
inline constexpr std::size_t kImageSignatureBytes = 9;

// No side of an image may pass this, nor its decoded samples kImageMaxBytes: a header that claims
// more is damaged or hostile, and no camera gives such a frame.
inline constexpr std::int64_t kImageMaxSide = 65536;
inline constexpr std::uint64_t kImageMaxBytes = std::uint64_t{1} << 30;
// Deflate, the compression of PNG and of most compressed TIFF and FITS images, never makes data
// more than 1032 times smaller: an image that claims more samples than that over the bytes it
// has is refused before they are allocated.
inline constexpr std::uint64_t kDeflateMostRatio = 1032;

struct TImageInfo {
  TImageKind Kind = TImageKind::None;
  int Width = 0;
  int Height = 0;
  int Planes = 1;  // 1: grey or a mosaic; 3: red, green, blue
  // The samples as stored: 8 or 16 bits; FITS also 32 and 64 (integers) and -32 and -64 (floats).
  int StoredBits = 8;
  TBayerPattern Pattern = TBayerPattern::None;  // of the top-left cell as the image is shown
  std::int64_t TimeUtc = 0;  // 100 ns ticks since 0001-01-01; 0 when the image has no time
  TCaptureTexts Texts;       // observer, instrument and telescope where the file names them

  // Samples of more than 8 bits become 2-byte ones.
  int SampleBytes() const { return StoredBits == 8 ? 1 : 2; }
  bool Deep() const { return StoredBits != 8 && StoredBits != 16; }
  // The pipeline's view: mono, mosaic or RGB; 1 or 2 bytes a sample, little-endian.
  TSampleFormat Samples() const;
  std::uint64_t RowBytes() const;
  std::uint64_t FrameBytes() const;
};

// Samples deeper than 16 bits (FITS integers of 32 and 64 bits, floats) become 16-bit ones as
// sample × Factor, rounded and clipped to 0..65535. One factor serves a whole capture, so that
// every frame keeps its brightness relative to the others.
struct TDeepScale {
  double Factor = 1;
};

// The factor for data whose first frame's largest sample is `largest`: floats of 0..1 (as image
// programs store them) to 0..65535; data that already fits 16 bits as it is; larger data squeezed
// so that its largest sample becomes 65535.
TDeepScale DeepScaleFor(double largest, bool floating);

// An allocator that leaves what it makes room for as it is: a decoder writes every sample of a
// frame, and clearing hundreds of kilobytes a frame first would cost as much as a copy.
template <typename T>
class TUninitialisedAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <typename U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};

struct TImage {
  TImageInfo Info;
  // Row 0 first (the top of the picture); red, green, blue interleaved; 2-byte samples
  // little-endian. FrameBytes() bytes.
  std::vector<std::uint8_t, TUninitialisedAllocator<std::uint8_t>> Pixels;
  double Largest = 0;  // of a deep image's samples before scaling
};

// Reads the header of the image in `source`; false with `error` saying why.
using TImageProbe = bool (*)(ByteSource& source, TImageInfo& info, std::string& error);
// Reads header and samples; false with `error` saying why. I/O errors throw EInOutError.
using TImageDecode = bool (*)(ByteSource& source, const TDeepScale& scale, TImage& image,
                              std::string& error);

TImageProbe ProbeFor(TImageKind kind);
TImageDecode DecoderFor(TImageKind kind);

// Checks the sides a library reports before anything is allocated for them: empty text, or why
// the image cannot be read.
std::string CheckImageSize(std::int64_t width, std::int64_t height, int planes, int sampleBytes);
