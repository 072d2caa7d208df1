// The colour view of a square as a colour AVI keeps it (made as the square is cut, or for grey
// squares expanded from their 8-bit view as it is written) against the colour view written
// through the colour writer's 24-bit entry: the same bytes for every kind of square, also for
// sides whose rows need padding to 32-bit words.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/Dib.h"
#include "square/Debayer.h"
#include "square/SquareViews.h"

namespace {

struct TSquareKind {
  const char* Name;
  TSampleFormat Samples;
};

TSampleFormat Format(TSampleKind kind, int sampleBytes, int depth,
                     TBayerPattern pattern = TBayerPattern::None) {
  TSampleFormat s;
  s.Kind = kind;
  s.SampleBytes = sampleBytes;
  s.Depth = depth;
  s.Pattern = pattern;
  return s;
}

TSquare RandomSquare(int side, const TSampleFormat& samples, std::mt19937& random) {
  TSquare square;
  square.Reset(side, samples);
  const std::size_t count =
      static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * samples.Planes();
  for (std::size_t i = 0; i < count; ++i) {
    if (samples.SampleBytes == 1)
      square.Bytes()[i] = static_cast<std::uint8_t>(random());
    else
      square.Samples16()[i] = static_cast<std::uint16_t>(random() & ((1u << samples.Depth) - 1));
  }
  return square;
}

}  // namespace

TEST(SquareViews, TheColourAviFormIsTheColourViewAsItsWriterKeepsIt) {
  const TSquareKind kinds[] = {
      {"grey 8", Format(TSampleKind::Mono, 1, 8)},
      {"grey 12", Format(TSampleKind::Mono, 2, 12)},
      {"blue, green, red 8", Format(TSampleKind::Bgr, 1, 8)},
      {"red, green, blue 8", Format(TSampleKind::Rgb, 1, 8)},
      {"blue, green, red 14", Format(TSampleKind::Bgr, 2, 14)},
      {"mosaic 8", Format(TSampleKind::Bayer, 1, 8, TBayerPattern::GRBG)},
      {"mosaic 12", Format(TSampleKind::Bayer, 2, 12, TBayerPattern::RGGB)},
  };
  std::mt19937 random(7);
  for (const TSquareKind& kind : kinds)
    for (int side : {1, 2, 12, 13, 14, 37})
      for (float factor : {1.0f, 1.7f}) {
        SCOPED_TRACE(testing::Message() << kind.Name << ", side " << side << ", levels " << factor);
        const TSquare square = RandomSquare(side, kind.Samples, random);
        const TLevelsTable levels = TLevelsTable::For(factor);
        std::vector<std::uint16_t> scratch;
        TBitmap colour;
        ColourView(square, levels, colour, scratch);
        const TDibSizes sizes = GetDIBSizes(colour, TPixelFormat::pf24bit);
        std::vector<std::uint8_t> header(sizes.InfoHeaderSize), expected(sizes.ImageSize);
        ASSERT_TRUE(GetDIB(colour, header.data(), expected.data(), TPixelFormat::pf24bit));

        std::vector<std::uint8_t> bits(4096, 0xAB);  // whatever the buffer held before
        ColourDibView(square, levels, bits, scratch);
        EXPECT_EQ(bits, expected);
        if (kind.Samples.Kind == TSampleKind::Mono) {
          // Grey squares are expanded from their 8-bit view as they are written.
          TBitmap grey;
          GreyView(square, levels, grey);
          std::vector<std::uint8_t> expanded(4096, 0xAB);
          GreyDibView(grey, expanded);
          EXPECT_EQ(expanded, expected);
        }
      }
}

// A mosaic's colour view is the debayer's result, whether the square is small enough to be
// debayered on the side and copied out, or large enough to be debayered in place.
TEST(SquareViews, AMosaicsColourViewIsItsDebayeredColours) {
  const TSquareKind kinds[] = {
      {"mosaic 8", Format(TSampleKind::Bayer, 1, 8, TBayerPattern::BGGR)},
      {"mosaic 12", Format(TSampleKind::Bayer, 2, 12, TBayerPattern::GBRG)},
  };
  std::mt19937 random(11);
  for (const TSquareKind& kind : kinds)
    for (int side : {12, 13, 300}) {
      SCOPED_TRACE(testing::Message() << kind.Name << ", side " << side);
      const TSquare square = RandomSquare(side, kind.Samples, random);
      const auto rowBytes = static_cast<std::size_t>(3 * side);
      std::vector<std::uint8_t> expected(rowBytes * static_cast<std::size_t>(side));
      if (kind.Samples.SampleBytes == 1)
        Debayer(square.Bytes(), side, side, kind.Samples.Pattern, expected.data());
      else
        DebayerViews(square.Samples16(), side, side, side, kind.Samples.Pattern, kind.Samples.Depth,
                     expected.data());
      std::vector<std::uint16_t> scratch;
      TBitmap colour;
      ColourView(square, TLevelsTable::For(1.0f), colour, scratch);
      std::vector<std::uint8_t> rows;
      for (int y = 0; y < side; ++y)
        rows.insert(rows.end(), colour.ScanLine(y), colour.ScanLine(y) + rowBytes);
      EXPECT_EQ(rows, expected);
    }
}
