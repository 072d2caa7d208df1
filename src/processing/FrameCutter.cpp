#include "processing/FrameCutter.h"

#include <algorithm>
#include <stdexcept>

#include "processing/Centring.h"

namespace {

// Bytes of a stored pixel when the stored rows can be used as they lie, without decoding: 1 for
// 8-bit grey, 2 for 16-bit little-endian grey of 16 bits (its high byte the grey), 3 for blue,
// green, red. 0 when a frame must be decoded first.
int InPlacePixelBytes(const TVideoLayout& layout) {
  const TSampleFormat& s = layout.Samples;
  if (s.Kind == TSampleKind::Mono || s.Kind == TSampleKind::Bayer)
    return s.SampleBytes == 1 ? 1 : !s.BigEndian && s.Depth == 16 ? 2 : 0;
  return s.Kind == TSampleKind::Bgr && s.SampleBytes == 1 ? 3 : 0;
}

}  // namespace

TFrameCutter::TFrameCutter(TVideoSource& reader, const TCutSettings& settings)
    : FReader(reader), FSettings(settings), FLevels(TLevelsTable::For(settings.LevelsFactor)) {}

bool TFrameCutter::ConcurrentUse(const TVideoSource& reader) {
  return reader.ConcurrentFrameReads() && InPlacePixelBytes(reader.Layout()) != 0;
}

bool TFrameCutter::Cut(std::int32_t index, TBitmap& crop) {
  return InPlacePixelBytes(FReader.Layout()) != 0 ? CutInPlace(index, crop)
                                                  : CutDecoded(index, crop);
}

bool TFrameCutter::CutDecoded(std::int32_t index, TBitmap& crop) {
  if (!FReader.GetFrame(index, FDecoded)) return false;
  const TPlanetCentre centre = LocatePlanet(FDecoded, FSettings.Threshold, FSettings.ThreePixel);
  return centre.Valid &&
         MakeCrop(ViewOf(FDecoded), RoundHalfEven(centre.X), RoundHalfEven(centre.Y), crop);
}

bool TFrameCutter::CutInPlace(std::int32_t index, TBitmap& crop) {
  if (!FReader.FrameReadable(index)) return false;
  const TVideoLayout& layout = FReader.Layout();
  const int height = layout.Height;
  TFrameView view;
  view.Width = layout.Width;
  view.Height = height;
  view.PixelBytes = InPlacePixelBytes(layout);

  // The whole frame in one read when it is small; else bands of rows, for the centre alone.
  const int rowsPerRead = layout.BytesNeeded <= FSettings.WholeFrameBytes
                              ? height
                              : static_cast<int>(std::clamp<std::uint64_t>(
                                    FSettings.BandBytes / layout.RowStride, 1, height));
  TCentroidSums sums(view, FSettings.Threshold, FSettings.ThreePixel);
  for (int first = 0; first < height; first += rowsPerRead) {
    const int end = std::min(height, first + rowsPerRead);
    if (!ReadStoredRows(index, first, end, FRows, view)) return false;
    for (int stored = first; stored < end; ++stored) {
      const int y = layout.BottomUp ? height - 1 - stored : stored;
      if (TCentroidSums::Sampled(y)) sums.AddRow(view, y);
    }
  }
  const TPlanetCentre centre = sums.Centre();
  if (!centre.Valid) return false;
  const std::int32_t cx = RoundHalfEven(centre.X), cy = RoundHalfEven(centre.Y);
  if (rowsPerRead >= height) return MakeCrop(view, cx, cy, crop);

  // The picture rows that the square covers, read once more.
  const std::int64_t radius = FSettings.Radius;
  const int top = static_cast<int>(std::clamp<std::int64_t>(cy - radius, 0, height));
  const int bottom = static_cast<int>(std::clamp<std::int64_t>(cy + radius, 0, height));
  if (top < bottom) {
    const int first = layout.BottomUp ? height - bottom : top;
    const int end = layout.BottomUp ? height - top : bottom;
    if (!ReadStoredRows(index, first, end, FSquare, view)) return false;
  }
  return MakeCrop(view, cx, cy, crop);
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

bool TFrameCutter::MakeCrop(const TFrameView& frame, std::int32_t cx, std::int32_t cy,
                            TBitmap& crop) const {
  const std::int64_t side = 2 * static_cast<std::int64_t>(std::max(FSettings.Radius, 0));
  if (side > TBitmap::MaxSide) throw std::length_error("crop side too large");
  crop.SetPixelFormat(FSettings.GreyCrop ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  crop.SetSize(static_cast<int>(side), static_cast<int>(side));
  CutSquare(frame, cx, cy, FSettings.Radius, FLevels, crop);
  return true;
}
