// A mosaic's grid row: each cell the mean of its four samples, whichever path makes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detection/BrightnessGrid.h"

namespace {

TVideoLayout MosaicLayout(int width, int sampleBytes, bool bigEndian) {
  TVideoLayout layout;
  layout.Width = width;
  layout.Height = 2;
  layout.Samples.Kind = TSampleKind::Bayer;
  layout.Samples.Pattern = TBayerPattern::RGGB;
  layout.Samples.SampleBytes = sampleBytes;
  layout.Samples.BigEndian = bigEndian;
  layout.Samples.Depth = sampleBytes == 1 ? 8 : 16;
  layout.RowStride = static_cast<std::uint64_t>(width) * sampleBytes;
  return layout;
}

// The stored bytes of one row of samples.
std::vector<std::uint8_t> Stored(const std::vector<unsigned>& samples, int sampleBytes,
                                 bool bigEndian) {
  std::vector<std::uint8_t> bytes;
  for (const unsigned v : samples) {
    if (sampleBytes == 1) {
      bytes.push_back(static_cast<std::uint8_t>(v));
    } else if (bigEndian) {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    } else {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
  }
  return bytes;
}

TEST(BrightnessGrid, MosaicCellsAreTheMeanOfTheirFourSamples) {
  struct Case {
    std::string Name;
    int Width, SampleBytes;
    bool BigEndian;
  };
  // Widths that leave cells past the vectors' last whole block, and an odd last column.
  const Case cases[] = {
      {"16-bit, 40 samples", 40, 2, false},     {"16-bit, 37 samples", 37, 2, false},
      {"16-bit, big-endian", 37, 2, true},      {"8-bit, 45 samples", 45, 1, false},
      {"16-bit, under one block", 6, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const unsigned most = c.SampleBytes == 1 ? 255 : 65535;
    std::vector<unsigned> top(static_cast<std::size_t>(c.Width)), below(top.size());
    for (std::size_t x = 0; x < top.size(); ++x) {
      // Full-scale cells (their sum needs 18 bits), dark ones and ones between.
      top[x] = x % 5 == 0 ? most : (x * 7919u) % (most + 1);
      below[x] = x % 5 == 1 ? most : (x * 104729u + 13) % (most + 1);
    }
    const TVideoLayout layout = MosaicLayout(c.Width, c.SampleBytes, c.BigEndian);
    const std::vector<std::uint8_t> topBytes = Stored(top, c.SampleBytes, c.BigEndian);
    const std::vector<std::uint8_t> belowBytes = Stored(below, c.SampleBytes, c.BigEndian);
    const int gridWidth = (c.Width + 1) / 2;
    std::vector<std::uint16_t> out(static_cast<std::size_t>(gridWidth), 1);
    FillGridRow(layout, topBytes.data(), belowBytes.data(), out.data(), gridWidth);
    for (int gx = 0; gx < gridWidth; ++gx) {
      const auto x = static_cast<std::size_t>(2 * gx);
      const unsigned expected =
          x + 1 < top.size() ? (top[x] + top[x + 1] + below[x] + below[x + 1]) >> 2 : 0;
      EXPECT_EQ(out[static_cast<std::size_t>(gx)], expected) << "cell " << gx;
    }
    // A last row without the row below it has no cells.
    FillGridRow(layout, topBytes.data(), nullptr, out.data(), gridWidth);
    for (const std::uint16_t v : out) EXPECT_EQ(v, 0);
  }
}

}  // namespace
