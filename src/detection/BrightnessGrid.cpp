#include "detection/BrightnessGrid.h"

#include <algorithm>
#include <bit>

#include "formats/FrameDecode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Small enough to stay in the processor's cache, and to cost few pages of fresh memory: new pages
// are dear on some virtual machines (a 2.4 MB buffer of a 1280 × 960 RAW16 frame took 20 ms to
// fault in, as much as the whole measuring otherwise).
constexpr std::uint64_t BandBytes = std::uint64_t{256} << 10;

}  // namespace

void TBrightnessGrid::Resize(int frameWidth, int frameHeight) {
  Width = (std::max(frameWidth, 0) + 1) / 2;
  Height = (std::max(frameHeight, 0) + 1) / 2;
  Values.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
}

int FullScale(const TSampleFormat& samples) {
  if (samples.SampleBytes == 1 || samples.Kind == TSampleKind::Palette) return 255;
  return (1 << samples.Depth) - 1;
}

namespace {

// Sample after sample, `Step` bytes apart from `first`: loops the compiler turns into vectors.
template <int Step>
void TakeBytes(const std::uint8_t* first, std::uint16_t* out, int count) {
  for (int gx = 0; gx < count; ++gx) out[gx] = first[Step * gx];
}

template <int Step, bool BigEndian>
void TakeWords(const std::uint8_t* first, std::uint16_t* out, int count) {
  for (int gx = 0; gx < count; ++gx) {
    const std::uint8_t* p = first + Step * gx;
    out[gx] = static_cast<std::uint16_t>(BigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  }
}

// The mean of each 2 × 2 cell of a mosaic whose top rows are `top` and `below`: cells [0, end) of
// 8-bit samples, cells [first, end) of 2-byte ones.
void ByteCells(const std::uint8_t* top, const std::uint8_t* below, std::uint16_t* out, int end) {
  for (int gx = 0; gx < end; ++gx)
    out[gx] = static_cast<std::uint16_t>(
        (top[2 * gx] + top[2 * gx + 1] + below[2 * gx] + below[2 * gx + 1] + 0u) >> 2);
}

template <bool BigEndian>
void WordCells(const std::uint8_t* top, const std::uint8_t* below, std::uint16_t* out, int first,
               int end) {
  for (int gx = first; gx < end; ++gx) {
    const std::uint8_t* p = top + 4 * gx;
    const std::uint8_t* q = below + 4 * gx;
    const unsigned sum = StoredSample16(p, BigEndian) + StoredSample16(p + 2, BigEndian) +
                         StoredSample16(q, BigEndian) + StoredSample16(q + 2, BigEndian);
    out[gx] = static_cast<std::uint16_t>(sum >> 2);
  }
}

// Cells of little-endian 2-byte samples, eight at a time where the processor has 128-bit vectors;
// returns how many were done. Each 32-bit lane adds a pair of samples; the mean (at most 65535)
// is packed to 16 bits with a signed pack of the lane less 32768, the bias flipped back after.
int WordCellsVector(const std::uint8_t* top, const std::uint8_t* below, std::uint16_t* out,
                    int cells) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i low = _mm_set1_epi32(0xFFFF), bias = _mm_set1_epi32(0x8000);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const auto pairs = [&](const std::uint8_t* p) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return _mm_add_epi32(_mm_and_si128(x, low), _mm_srli_epi32(x, 16));
    };
    const auto means = [&](int c) {
      const __m128i sum = _mm_add_epi32(pairs(top + 4 * c), pairs(below + 4 * c));
      return _mm_sub_epi32(_mm_srli_epi32(sum, 2), bias);
    };
    const int whole = cells / 8 * 8;
    for (int c = 0; c < whole; c += 8) {
      const __m128i packed = _mm_packs_epi32(means(c), means(c + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_xor_si128(packed, flip));
    }
    return whole;
  }
#endif
  (void)top, (void)below, (void)out, (void)cells;
  return 0;
}

// Every second stored sample from `first`, `pixelBytes` bytes a pixel.
void TakeSamples(const TSampleFormat& s, const std::uint8_t* first, std::uint16_t* out, int count) {
  const int step = 2 * s.PixelBytes();
  if (s.SampleBytes == 1) {
    if (step == 2) return TakeBytes<2>(first, out, count);
    return TakeBytes<6>(first, out, count);
  }
  if (step == 4)
    return s.BigEndian ? TakeWords<4, true>(first, out, count)
                       : TakeWords<4, false>(first, out, count);
  return s.BigEndian ? TakeWords<12, true>(first, out, count)
                     : TakeWords<12, false>(first, out, count);
}

}  // namespace

void FillGridRow(const TVideoLayout& layout, const std::uint8_t* row, const std::uint8_t* below,
                 std::uint16_t* out, int gridWidth) {
  const TSampleFormat& s = layout.Samples;
  const int width = layout.Width;
  switch (s.Kind) {
    case TSampleKind::Palette:
      for (int gx = 0; gx < gridWidth; ++gx) out[gx] = layout.Palette[3 * row[2 * gx] + 1];
      return;
    case TSampleKind::Bayer: {
      // Whole cells only: a last column or row without its pair is 0.
      const int cells = below == nullptr ? 0 : std::min(gridWidth, width / 2);
      if (s.SampleBytes == 1)
        ByteCells(row, below, out, cells);
      else if (s.BigEndian)
        WordCells<true>(row, below, out, 0, cells);
      else
        WordCells<false>(row, below, out, WordCellsVector(row, below, out, cells), cells);
      std::fill(out + std::max(cells, 0), out + gridWidth, std::uint16_t{0});
      return;
    }
    default:
      // The grey, or the green of a colour pixel.
      return TakeSamples(s, row + (s.Planes() == 3 ? s.SampleBytes : 0), out, gridWidth);
  }
}

void PatchColumns(TBrightnessGrid& grid, const std::vector<int>& columns) {
  for (const int gx : columns) {
    if (gx < 0 || gx >= grid.Width) continue;
    const int left = gx > 0 ? gx - 1 : gx + 1, right = gx + 1 < grid.Width ? gx + 1 : gx - 1;
    if (left < 0 || right >= grid.Width) continue;  // a grid one sample wide
    for (int gy = 0; gy < grid.Height; ++gy) {
      std::uint16_t* row = grid.Row(gy);
      row[gx] = static_cast<std::uint16_t>((row[left] + row[right] + 1u) / 2);
    }
  }
}

bool ReadBrightnessGrid(TVideoSource& video, std::int32_t index, TBrightnessGrid& grid,
                        std::vector<std::uint8_t>& buffer) {
  if (!video.FrameReadable(index)) return false;
  const TVideoLayout& layout = video.Layout();
  const int height = layout.Height;
  grid.Resize(layout.Width, height);
  if (height <= 0 || layout.Width <= 0) return true;
  const std::uint64_t rowBytes =
      static_cast<std::uint64_t>(layout.Width) * layout.Samples.PixelBytes();
  // An even number of rows, so that a mosaic's cell never spans two bands.
  const int rows = static_cast<int>(std::clamp<std::uint64_t>(
                       BandBytes / std::max<std::uint64_t>(layout.RowStride, 1), 2,
                       static_cast<std::uint64_t>(height) + 1)) &
                   ~1;
  const bool mosaic = layout.Samples.Kind == TSampleKind::Bayer;
  for (int first = 0; first < height; first += rows) {
    // Picture rows [first, end); stored rows counted from the bottom for bottom-up frames.
    const int end = std::min(height, first + rows);
    const int storedFirst = layout.BottomUp ? height - end : first;
    const std::uint64_t count =
        static_cast<std::uint64_t>(end - first - 1) * layout.RowStride + rowBytes;
    if (buffer.size() < count) buffer.resize(count);
    if (!video.ReadFrameBytes(index, static_cast<std::uint64_t>(storedFirst) * layout.RowStride,
                              count, buffer.data()))
      return false;
    const auto pictureRow = [&](int y) {
      const int stored = layout.BottomUp ? height - 1 - y : y;
      return buffer.data() + static_cast<std::uint64_t>(stored - storedFirst) * layout.RowStride;
    };
    for (int y = first; y < end; y += 2) {
      const std::uint8_t* below = mosaic && y + 1 < end ? pictureRow(y + 1) : nullptr;
      FillGridRow(layout, pictureRow(y), below, grid.Row(y / 2), grid.Width);
    }
  }
  return true;
}
