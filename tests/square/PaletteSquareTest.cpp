// A palette square cut straight into an output's rows against the square cut on its own and then
// viewed as the outputs view it: the colour AVI's layout (bottom row first, padded rows) and the
// 8-bit greens, with and without levels, for squares inside the frame, over its edges, and wider
// than the pieces a colour row is looked up in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/Dib.h"
#include "square/PaletteSquare.h"
#include "square/SquareViews.h"

namespace {

struct TCutCase {
  const char* Name;
  int Side;
  std::int64_t Left, Top;
};

const TCutCase Cases[] = {
    {"inside", 40, 10, 5},
    {"over the left and top edges", 40, -7, -3},
    {"over the right and bottom edges", 42, 690, 30},
    {"wider than the frame, rows padded", 702, -1, -2},
    {"beside the frame", 20, 750, 0},
};

}  // namespace

TEST(PaletteSquare, RowsAreThoseOfTheSquaresOutputViews) {
  constexpr int Width = 700, Height = 50;
  std::mt19937 random(5);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Width) * Height);
  for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
  TPalette palette;
  for (auto& b : palette) b = static_cast<std::uint8_t>(random());
  const TPaletteTables tables(palette);
  TFrameView frame;
  frame.Base = pixels.data();
  frame.Stride = Width;
  frame.Width = Width;
  frame.Height = Height;
  frame.PixelBytes = 1;
  TSampleFormat stored;
  stored.Kind = TSampleKind::Palette;

  for (const TCutCase& cut : Cases)
    for (float factor : {1.0f, 0.6f}) {
      SCOPED_TRACE(testing::Message() << cut.Name << ", levels " << factor);
      const TLevelsTable levels = TLevelsTable::For(factor);
      std::vector<std::uint16_t> scratch;

      TSquare colours;
      colours.Reset(cut.Side, SquareFormatFor(stored));
      CutSquareSamples(frame, stored, tables, cut.Left, cut.Top, colours);
      std::vector<std::uint8_t> expectedDib;
      ColourDibView(colours, levels, expectedDib, scratch);
      const auto side = static_cast<std::size_t>(cut.Side);
      const auto stride = static_cast<std::size_t>(BytesPerScanline(side, 24, 32));
      std::vector<std::uint8_t> dib(stride * side, 0);  // its padding zero, as the cutter sizes it
      CutPaletteRows(frame, TPaletteOutput(tables, levels, true), cut.Side, cut.Left, cut.Top,
                     {&dib[(side - 1) * stride], -static_cast<std::ptrdiff_t>(stride)}, 0,
                     cut.Side);
      EXPECT_EQ(dib, expectedDib);

      TSquare greens;
      greens.Reset(cut.Side, TSampleFormat{});
      CutSquareSamples(frame, stored, tables, cut.Left, cut.Top, greens);
      TBitmap expectedGrey;
      GreyView(greens, levels, expectedGrey);
      std::vector<std::uint8_t> grey(side * side, 0xEE);
      // In two parts, as a frame read in bands is cut.
      const TPaletteOutput greenOutput(tables, levels, false);
      const TSquareRows greyRows{grey.data(), static_cast<std::ptrdiff_t>(side)};
      CutPaletteRows(frame, greenOutput, cut.Side, cut.Left, cut.Top, greyRows, 0, cut.Side / 2);
      CutPaletteRows(frame, greenOutput, cut.Side, cut.Left, cut.Top, greyRows, cut.Side / 2,
                     cut.Side);
      EXPECT_EQ(grey, std::vector<std::uint8_t>(expectedGrey.ScanLine(0),
                                                expectedGrey.ScanLine(0) + side * side));
    }
}
