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
  if (s.Kind == TSampleKind::Palette || s.Kind == TSampleKind::Bayer) return 0;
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

// The 8-bit brightness of the 2 × 2 cells of a mosaic whose top rows are `top` and `below` (the
// sum of the four samples scaled to 8 bits), at each cell's two columns: the centring samples the
// even columns, so it sees every cell once, whatever its colours (a red or a blue planet is found
// as well as a white one).
void CellRow(const TSampleFormat& s, const std::uint8_t* top, const std::uint8_t* below,
             std::uint8_t* out, int width) {
  const int cells = width / 2;
  if (s.SampleBytes == 1) {
    for (int c = 0; c < cells; ++c) {
      const unsigned sum = top[2 * c] + top[2 * c + 1] + below[2 * c] + below[2 * c + 1];
      out[2 * c] = out[2 * c + 1] = static_cast<std::uint8_t>(sum >> 2);
    }
  } else {
    const int shift = s.Depth - 8 + 2;
    for (int c = 0; c < cells; ++c) {
      const unsigned sum = StoredSample16(top + 4 * c, s.BigEndian) +
                           StoredSample16(top + 4 * c + 2, s.BigEndian) +
                           StoredSample16(below + 4 * c, s.BigEndian) +
                           StoredSample16(below + 4 * c + 2, s.BigEndian);
      out[2 * c] = out[2 * c + 1] = static_cast<std::uint8_t>(std::min(sum >> shift, 255u));
    }
  }
  if (width % 2 != 0) out[width - 1] = 0;  // a last column without a cell
}

// Where a square of side 2·radius around `centre` starts (left or top): around the rounded centre,
// or for a mosaic on the even column or row nearest to that, so that the square keeps the mosaic's
// pattern.
std::int64_t SquareStart(double centre, std::int64_t radius, bool mosaic) {
  if (!mosaic) return RoundHalfEven(centre) - radius;
  return 2 * static_cast<std::int64_t>(RoundHalfEven((centre - static_cast<double>(radius)) / 2));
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

  const bool mosaic = layout.Samples.Kind == TSampleKind::Bayer;
  // The whole frame in one read when it is small; else bands of rows, for the centre alone (an
  // even number of rows for a mosaic, whose cells span two).
  int rowsPerRead = layout.BytesNeeded <= FSettings.WholeFrameBytes
                        ? height
                        : static_cast<int>(std::clamp<std::uint64_t>(
                              FSettings.BandBytes / layout.RowStride, 1, height));
  if (mosaic && rowsPerRead < height) rowsPerRead = std::min(height, (rowsPerRead + 1) & ~1);
  TFrameView sampled = view;
  const int direct = DirectPixelBytes(layout.Samples);
  sampled.PixelBytes = direct != 0 ? direct : 1;
  // A mosaic's cells already average four samples; the three-pixel average is for whole pixels.
  TCentroidSums sums(sampled, FSettings.Threshold, FSettings.ThreePixel && !mosaic);
  for (int first = 0; first < height; first += rowsPerRead) {
    const int end = std::min(height, first + rowsPerRead);
    if (!ReadStoredRows(index, first, end, FRows, view)) return false;
    for (int stored = first; stored < end; ++stored) {
      const int y = layout.BottomUp ? height - 1 - stored : stored;
      if (TCentroidSums::Sampled(y)) AddSampledRow(view, y, sums);
    }
  }
  const TPlanetCentre centre = sums.Centre(mosaic ? 0.5 : 0.0);
  if (!centre.Valid) return false;
  const std::int64_t radius = FSettings.Radius;
  const std::int64_t left = SquareStart(centre.X, radius, mosaic);
  const std::int64_t top = SquareStart(centre.Y, radius, mosaic);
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
  if (layout.Samples.Kind == TSampleKind::Bayer) {
    if (y + 1 >= layout.Height) return;  // a last row without a cell
    CellRow(layout.Samples, view.Row(y), view.Row(y + 1), FGreen.data(), layout.Width);
  } else {
    GreenRow(layout, view.Row(y), FGreen.data(), layout.Width);
  }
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
      ColourView(FSquare, FLevels, crop.Bitmap, FDebayered);
      break;
    case TCropForm::Samples:
      LevelledSamples(FSquare, FSettings.LevelsFactor, FLevels, crop.Samples);
      break;
  }
}
