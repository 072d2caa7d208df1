// The calibrated source hands back the same bytes for a frame however it is asked for them: whole,
// in bands of a few rows, from offsets inside a row, or for some columns only (the frame cutter
// reads bands, then the square's rows for the square's columns). Hot pixels next to a band's edge
// need the rows beyond it; stored rows may run bottom up, carry padding, or hold big-endian
// samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "calibration/CalibratedSource.h"
#include "calibration/Calibration.h"
#include "calibration/HotPixels.h"
#include "calibration/MemoryCapture.h"
#include "calibration/SampleRows.h"

namespace {

struct TCase {
  const char* Name;
  TSampleKind Kind;
  int SampleBytes;
  bool BigEndian;
  bool BottomUp;
  int Padding;  // bytes after each stored row
};

TVideoLayout LayoutOf(const TCase& c, int width, int height) {
  TVideoLayout layout;
  layout.Width = width;
  layout.Height = height;
  layout.Samples.Kind = c.Kind;
  layout.Samples.Pattern = c.Kind == TSampleKind::Bayer ? TBayerPattern::RGGB : TBayerPattern::None;
  layout.Samples.SampleBytes = c.SampleBytes;
  layout.Samples.BigEndian = c.BigEndian;
  layout.Samples.Depth = c.SampleBytes == 1 ? 8 : 12;
  layout.BottomUp = c.BottomUp;
  layout.RowStride = static_cast<std::uint64_t>(width) * c.SampleBytes + c.Padding;
  layout.BytesNeeded = layout.RowStride * height;
  return layout;
}

TEST(CalibratedSource, AnySliceOfAFrameIsTheSliceOfTheWholeCalibratedFrame) {
  const TCase cases[] = {
      {"8-bit mono, bottom up, padded", TSampleKind::Mono, 1, false, true, 3},
      {"12-bit mosaic, big-endian", TSampleKind::Bayer, 2, true, false, 0},
      {"12-bit mosaic, bottom up, padded", TSampleKind::Bayer, 2, false, true, 2},
      {"12-bit mono, top down", TSampleKind::Mono, 2, false, false, 0},
  };
  constexpr int width = 23, height = 17;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVideoLayout layout = LayoutOf(c, width, height);
    const bool mosaic = c.Kind == TSampleKind::Bayer;
    // Picture samples with a slope and a few spikes; padding bytes that must come back unchanged.
    std::vector<std::uint16_t> picture(width * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture[y * width + x] = static_cast<std::uint16_t>(40 + 3 * x + 2 * y + (x * 7 + y) % 5);
    // Hot pixels at band edges, in the first and last rows and side by side.
    const std::vector<std::uint32_t> hot = {0 * width + 4, 3 * width + 10, 4 * width + 10,
                                            8 * width + 0, 9 * width + 22, 16 * width + 11};
    for (const std::uint32_t p : hot) picture[p] = 250;
    std::vector<std::uint8_t> stored(layout.BytesNeeded, 0xA5);
    for (int s = 0; s < height; ++s)
      EncodeRow(layout.Samples, picture.data() + PictureRow(layout, s) * width,
                stored.data() + s * layout.RowStride, width);
    TMasterFrame dark;
    dark.Width = width;
    dark.Height = height;
    dark.Pattern = layout.Samples.Pattern;
    dark.Source = "dark";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) dark.Pixels.push_back(10.0f + (x % 3));
    TCalibrationMasters masters;
    masters.Dark = &dark;
    auto calibration = std::make_shared<const TCalibration>(
        layout, "capture", masters, MakeHotPixelMap(width, height, mosaic, hot));
    TMemoryCapture capture(layout, {stored});
    TCalibratedSource source(capture, calibration);

    std::vector<std::uint8_t> whole(layout.BytesNeeded);
    ASSERT_TRUE(source.ReadFrameBytes(0, 0, whole.size(), whole.data()));
    // The whole frame: dark taken away with the pedestal, hot pixels the median of neighbours.
    std::vector<std::uint16_t> row(width);
    for (int s = 0; s < height; ++s) {
      DecodeRow(layout.Samples, whole.data() + s * layout.RowStride, row.data(), width);
      const int y = PictureRow(layout, s);
      for (int x = 0; x < width; ++x)
        if (std::find(hot.begin(), hot.end(), y * width + x) == hot.end())
          EXPECT_EQ(row[x], picture[y * width + x] - 10 - x % 3 + 11) << x << "," << y;
        else
          EXPECT_LT(row[x], 200) << "hot " << x << "," << y;
      EXPECT_EQ(
          std::memcmp(whole.data() + s * layout.RowStride + width * c.SampleBytes,
                      stored.data() + s * layout.RowStride + width * c.SampleBytes, c.Padding),
          0);
    }
    // Bands of every height from every row, and stretches from inside a row.
    for (std::uint64_t rows = 1; rows <= 5; ++rows)
      for (std::uint64_t first = 0; first < static_cast<std::uint64_t>(height); ++first) {
        const std::uint64_t offset = first * layout.RowStride;
        const std::uint64_t count = std::min(rows * layout.RowStride, layout.BytesNeeded - offset);
        std::vector<std::uint8_t> band(count);
        ASSERT_TRUE(source.ReadFrameBytes(0, offset, count, band.data()));
        EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + offset))
            << rows << " rows from " << first;
      }
    // Bands asked for only some columns of each row (the square's): those columns as in the whole
    // frame, hot pixels on the stretch's edges and beside it included.
    const std::pair<int, int> stretches[] = {{0, 5}, {9, 12}, {10, 11}, {11, 23}, {3, 20}};
    for (const auto& [firstColumn, endColumn] : stretches)
      for (std::uint64_t first = 0; first + 3 <= static_cast<std::uint64_t>(height); first += 2) {
        const std::uint64_t offset = first * layout.RowStride;
        const std::uint64_t count = 3 * layout.RowStride;
        std::vector<std::uint8_t> band(count);
        ASSERT_TRUE(source.ReadFrameRowBytes(
            0, offset, count, static_cast<std::uint64_t>(firstColumn) * c.SampleBytes,
            static_cast<std::uint64_t>(endColumn) * c.SampleBytes, band.data()));
        for (std::uint64_t r = 0; r < 3; ++r)
          EXPECT_TRUE(std::equal(
              band.begin() + r * layout.RowStride + firstColumn * c.SampleBytes,
              band.begin() + r * layout.RowStride + endColumn * c.SampleBytes,
              whole.begin() + offset + r * layout.RowStride + firstColumn * c.SampleBytes))
              << "columns " << firstColumn << " to " << endColumn << ", row " << first + r;
      }
    for (const std::uint64_t offset :
         {std::uint64_t{1}, layout.RowStride * 3 + 5, layout.BytesNeeded - 7}) {
      std::vector<std::uint8_t> part(5);
      ASSERT_TRUE(source.ReadFrameBytes(0, offset, part.size(), part.data()));
      EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + offset)) << offset;
    }
    std::vector<std::uint8_t> beyond(2);
    EXPECT_FALSE(source.ReadFrameBytes(0, layout.BytesNeeded - 1, 2, beyond.data()));
  }
}

}  // namespace
