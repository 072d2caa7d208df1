#include "processing/FrameCutter.h"

#include <algorithm>
#include <stdexcept>

#include "avi/FrameDecode.h"
#include "processing/Centring.h"
#include "processing/SquareViews.h"

namespace {

// The pixel bytes with which the centring samples stored rows as they lie (1: 8-bit grey, 2: 16-bit
// little-endian grey of 16 bits whose high byte is the view, 3: 8-bit colour with green in the
// middle); 0 when each sampled row goes through its 8-bit view first.
int DirectPixelBytes(const TSampleFormat& s) {
  if (s.Kind == TSampleKind::Palette) return 0;
  if (s.SampleBytes == 1) return s.PixelBytes();
  return s.Planes() == 1 && !s.BigEndian && s.Depth == 16 ? 2 : 0;
}

// The 8-bit view of a stored row that the centring samples: the grey of each pixel, or its green.
void GreenRow(const TVideoLayout& layout, const std::uint8_t* stored, std::uint8_t* out,
              int width) {
  const TSampleFormat& s = layout.Samples;
  if (s.Kind == TSampleKind::Palette) {
    for (int x = 0; x < width; ++x) out[x] = layout.Palette[3 * stored[x] + 1];
    return;
  }
  const int step = s.PixelBytes();
  const int green = s.Planes() == 3 ? 2 : 0;  // byte offset of the green sample
  for (int x = 0; x < width; ++x)
    out[x] = View8(StoredSample16(stored + step * x + green, s.BigEndian), s.Depth);
}

}  // namespace

TFrameCutter::TFrameCutter(TVideoSource& reader, const TCutSettings& settings)
    : FReader(reader), FSettings(settings), FLevels(TLevelsTable::For(settings.LevelsFactor)) {}

bool TFrameCutter::ConcurrentUse(const TVideoSource& reader) {
  return reader.ConcurrentFrameReads();
}

bool TFrameCutter::Cut(std::int32_t index, TCrop& crop) {
  if (!FReader.FrameReadable(index)) return false;
  const TVideoLayout& layout = FReader.Layout();
  const int height = layout.Height;
  TFrameView view;
  view.Width = layout.Width;
  view.Height = height;
  view.PixelBytes = layout.Samples.PixelBytes();

  // The whole frame in one read when it is small; else bands of rows, for the centre alone.
  const int rowsPerRead = layout.BytesNeeded <= FSettings.WholeFrameBytes
                              ? height
                              : static_cast<int>(std::clamp<std::uint64_t>(
                                    FSettings.BandBytes / layout.RowStride, 1, height));
  TFrameView sampled = view;
  const int direct = DirectPixelBytes(layout.Samples);
  sampled.PixelBytes = direct != 0 ? direct : 1;
  TCentroidSums sums(sampled, FSettings.Threshold, FSettings.ThreePixel);
  for (int first = 0; first < height; first += rowsPerRead) {
    const int end = std::min(height, first + rowsPerRead);
    if (!ReadStoredRows(index, first, end, FRows, view)) return false;
    for (int stored = first; stored < end; ++stored) {
      const int y = layout.BottomUp ? height - 1 - stored : stored;
      if (TCentroidSums::Sampled(y)) AddSampledRow(view, y, sums);
    }
  }
  const TPlanetCentre centre = sums.Centre();
  if (!centre.Valid) return false;
  const std::int64_t radius = FSettings.Radius;
  const std::int64_t left = RoundHalfEven(centre.X) - radius;
  const std::int64_t top = RoundHalfEven(centre.Y) - radius;
  if (rowsPerRead < height) {
    // The picture rows that the square covers, read once more.
    const int firstRow = static_cast<int>(std::clamp<std::int64_t>(top, 0, height));
    const int endRow = static_cast<int>(std::clamp<std::int64_t>(top + 2 * radius, 0, height));
    if (firstRow < endRow) {
      const int first = layout.BottomUp ? height - endRow : firstRow;
      const int end = layout.BottomUp ? height - firstRow : endRow;
      if (!ReadStoredRows(index, first, end, FSquareRows, view)) return false;
    }
  }
  MakeCrop(view, left, top, crop);
  return true;
}

void TFrameCutter::AddSampledRow(const TFrameView& view, int y, TCentroidSums& sums) {
  const TVideoLayout& layout = FReader.Layout();
  if (DirectPixelBytes(layout.Samples) != 0) return sums.AddRow(view, y);
  FGreen.resize(static_cast<std::size_t>(layout.Width));
  GreenRow(layout, view.Row(y), FGreen.data(), layout.Width);
  TFrameView row = view;
  row.Base = FGreen.data();
  row.FirstRow = y;
  row.Stride = 0;
  row.PixelBytes = 1;
  sums.AddRow(row, y);
}

bool TFrameCutter::ReadStoredRows(std::int32_t index, int first, int end,
                                  std::vector<std::uint8_t>& buffer, TFrameView& view) {
  const TVideoLayout& layout = FReader.Layout();
  const std::uint64_t rowPixelBytes =
      static_cast<std::uint64_t>(layout.Width) * static_cast<std::uint64_t>(view.PixelBytes);
  // The last row without its padding, so that the read never reaches past the frame's bytes.
  const std::uint64_t count =
      static_cast<std::uint64_t>(end - 1 - first) * layout.RowStride + rowPixelBytes;
  if (buffer.size() < count) buffer.resize(count);
  if (!FReader.ReadFrameBytes(index, static_cast<std::uint64_t>(first) * layout.RowStride, count,
                              buffer.data()))
    return false;
  view.Base = buffer.data();
  const auto stride = static_cast<std::ptrdiff_t>(layout.RowStride);
  view.FirstRow = layout.BottomUp ? layout.Height - 1 - first : first;
  view.Stride = layout.BottomUp ? -stride : stride;
  return true;
}

void TFrameCutter::MakeCrop(const TFrameView& frame, std::int64_t left, std::int64_t top,
                            TCrop& crop) {
  const std::int64_t side = 2 * static_cast<std::int64_t>(std::max(FSettings.Radius, 0));
  if (side > TBitmap::MaxSide) throw std::length_error("crop side too large");
  const TVideoLayout& layout = FReader.Layout();
  FSquare.Reset(static_cast<int>(side), SquareFormatFor(layout.Samples));
  CutSquareSamples(frame, layout.Samples, layout.Palette, left, top, FSquare);
  if (FSettings.Form == TCropForm::Samples && layout.Samples.Kind == TSampleKind::Palette) {
    // A palette's colours have no depth to keep: its samples are what a Y800 output keeps, 8-bit
    // mono.
    GreyView(FSquare, FLevels, crop.Bitmap);
    crop.Samples.Reset(FSquare.Side, TSampleFormat{});
    std::copy_n(crop.Bitmap.ScanLine(0), crop.Samples.ByteCount(), crop.Samples.Bytes());
    return;
  }
  switch (FSettings.Form) {
    case TCropForm::Grey8:
      GreyView(FSquare, FLevels, crop.Bitmap);
      break;
    case TCropForm::Colour24:
      ColourView(FSquare, FLevels, crop.Bitmap);
      break;
    case TCropForm::Samples:
      LevelledSamples(FSquare, FSettings.LevelsFactor, FLevels, crop.Samples);
      break;
  }
}
