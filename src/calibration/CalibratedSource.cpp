#include "calibration/CalibratedSource.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "calibration/SampleRows.h"
#include "formats/FrameDecode.h"

TCalibratedSource::TCalibratedSource(TVideoSource& capture,
                                     std::shared_ptr<const TCalibration> calibration)
    : FCapture(capture), FCalibration(std::move(calibration)) {}

bool TCalibratedSource::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  if (!FCapture.CheckFrame(Index)) return false;
  const TVideoLayout& layout = Layout();
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(layout.BytesNeeded));
  if (!ReadFrameBytes(Index, 0, stored.size(), stored.data())) return false;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(layout.Width, layout.Height);
  DecodeFrame(layout, stored.data(), Bitmap);
  return true;
}

bool TCalibratedSource::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                       std::uint8_t* buffer) {
  return ReadCalibrated(Index, offset, count, 0, Layout().Width, buffer);
}

bool TCalibratedSource::ReadFrameRowBytes(std::int32_t Index, std::uint64_t offset,
                                          std::size_t count, std::uint64_t firstRowByte,
                                          std::uint64_t endRowByte, std::uint8_t* buffer) {
  const TVideoLayout& layout = Layout();
  const auto sampleBytes = static_cast<std::uint64_t>(layout.Samples.SampleBytes);
  const auto width = static_cast<std::uint64_t>(layout.Width);
  // The columns whose samples lie in those bytes, even in part.
  const auto first = static_cast<int>(std::min(firstRowByte / sampleBytes, width));
  const auto end = static_cast<int>(
      std::min((std::max(endRowByte, firstRowByte) + sampleBytes - 1) / sampleBytes, width));
  return ReadCalibrated(Index, offset, count, first, std::max(first, end), buffer);
}

bool TCalibratedSource::ReadCalibrated(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                       int firstColumn, int endColumn, std::uint8_t* buffer) {
  const TVideoLayout& layout = Layout();
  if (count == 0) return true;
  if (offset > layout.BytesNeeded || count > layout.BytesNeeded - offset) return false;
  const std::uint64_t stride = layout.RowStride;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(layout.Width) *
                                 static_cast<std::uint64_t>(layout.Samples.SampleBytes);
  const int halo = FCalibration->HaloRows();
  // The stored rows touched, and those around them that the replacement of hot pixels reads.
  const int firstAsked = static_cast<int>(offset / stride);
  const int lastAsked = static_cast<int>(std::min<std::uint64_t>(
      (offset + count - 1) / stride, static_cast<std::uint64_t>(layout.Height - 1)));
  const int firstRow = std::max(firstAsked - halo, 0);
  const int lastRow = std::min(lastAsked + halo, layout.Height - 1);
  const std::uint64_t start = static_cast<std::uint64_t>(firstRow) * stride;
  // Every sample of the last row, and any bytes asked for after them.
  const std::uint64_t lastEnd = static_cast<std::uint64_t>(lastRow) * stride + rowBytes;
  const std::uint64_t end = std::max(lastEnd, offset + count);
  if (end > layout.BytesNeeded) return false;
  // Memory of its own for each read (reads may run on several threads), left uninitialised: every
  // byte is read or written before use. Whole samples, so that rows of 2-byte samples are aligned.
  const auto storedBytes = static_cast<std::size_t>(end - start);
  const auto storedMemory = std::make_unique_for_overwrite<std::uint16_t[]>((storedBytes + 1) / 2);
  std::uint8_t* const stored = reinterpret_cast<std::uint8_t*>(storedMemory.get());
  if (!FCapture.ReadFrameBytes(Index, start, storedBytes, stored)) return false;

  const int rows = lastRow - firstRow + 1;
  const int top = std::min(PictureRow(layout, firstRow), PictureRow(layout, lastRow));
  const int askedTop = std::min(PictureRow(layout, firstAsked), PictureRow(layout, lastAsked));
  const int askedRows = lastAsked - firstAsked + 1;
  const THotPixelMap& hot = FCalibration->Hot();
  // The columns calibrated: those asked for and, around them, the neighbours of their hot pixels.
  const int calibratedFirst = std::max(firstColumn - halo, 0);
  const int calibratedEnd = std::min(endColumn + halo, layout.Width);
  // Samples in the host's order are calibrated where they lie.
  if (layout.Samples.SampleBytes == 2 && stride % 2 == 0 &&
      layout.Samples.BigEndian == (std::endian::native == std::endian::big)) {
    const auto row = [&](int s) {
      return reinterpret_cast<std::uint16_t*>(stored +
                                              static_cast<std::size_t>(s - firstRow) * stride);
    };
    for (int s = firstRow; s <= lastRow; ++s)
      FCalibration->CalibrateColumns(PictureRow(layout, s), row(s), calibratedFirst, calibratedEnd);
    if (!hot.Empty()) {
      const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(stride / 2);
      ReplaceHotPixels(hot, row(layout.BottomUp ? lastRow : firstRow),
                       layout.BottomUp ? -step : step, top, rows, askedTop, askedTop + askedRows,
                       firstColumn, endColumn);
    }
    std::memcpy(buffer, stored + (offset - start), count);
    return true;
  }

  // Else the rows' samples in picture order (top first), calibrated.
  const std::size_t width = static_cast<std::size_t>(layout.Width);
  const auto sampleMemory =
      std::make_unique_for_overwrite<std::uint16_t[]>(width * static_cast<std::size_t>(rows));
  std::uint16_t* const samples = sampleMemory.get();
  for (int s = firstRow; s <= lastRow; ++s) {
    const int row = PictureRow(layout, s);
    std::uint16_t* out = samples + static_cast<std::size_t>(row - top) * width;
    DecodeRow(layout.Samples, stored + static_cast<std::size_t>(s - firstRow) * stride, out,
              layout.Width);
    FCalibration->CalibrateColumns(row, out, calibratedFirst, calibratedEnd);
  }
  if (!hot.Empty())
    ReplaceHotPixels(hot, samples, static_cast<std::ptrdiff_t>(width), top, rows, askedTop,
                     askedTop + askedRows, firstColumn, endColumn);
  // Back into the stored form; bytes between rows stay as they were read.
  for (int s = firstAsked; s <= lastAsked; ++s)
    EncodeRow(layout.Samples,
              samples + static_cast<std::size_t>(PictureRow(layout, s) - top) * width,
              stored + static_cast<std::size_t>(s - firstRow) * stride, layout.Width);
  std::memcpy(buffer, stored + (offset - start), count);
  return true;
}
