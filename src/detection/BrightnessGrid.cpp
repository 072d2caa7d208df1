#include "detection/BrightnessGrid.h"

#include <algorithm>

#include "formats/FrameDecode.h"

namespace {

constexpr std::uint64_t BandBytes = std::uint64_t{4} << 20;

unsigned StoredAt(const TSampleFormat& s, const std::uint8_t* p) {
  return s.SampleBytes == 1 ? p[0] : StoredSample16(p, s.BigEndian);
}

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
      const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(s.PixelBytes());
      const std::ptrdiff_t bytes = s.SampleBytes;
      for (int gx = 0; gx < gridWidth; ++gx) {
        if (below == nullptr || 2 * gx + 1 >= width) {
          out[gx] = 0;  // no whole cell here
          continue;
        }
        const std::uint8_t* top = row + gx * step;
        const std::uint8_t* bottom = below + gx * step;
        const unsigned sum = StoredAt(s, top) + StoredAt(s, top + bytes) + StoredAt(s, bottom) +
                             StoredAt(s, bottom + bytes);
        out[gx] = static_cast<std::uint16_t>(sum >> 2);
      }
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
