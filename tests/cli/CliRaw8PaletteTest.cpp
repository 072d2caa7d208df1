// RAW8 AVIs as capture programs write them: 8-bit DIB frames under a grey palette (entry i is
// (i, i, i)), bottom-up or top-down, holding a raw colour mosaic. --bayer names the mosaic of the
// picture as displayed, and every output frame keeps it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "support/Process.h"
#include "support/RiffBuilder.h"
#include "support/TempDir.h"

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

TBytes GreyPalette() {
  TBytes bytes;
  for (int i = 0; i < 256; ++i)
    for (const int value : {i, i, i, 0}) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

// The sky of each site of an RGGB mosaic as displayed, row by row: red, green; green, blue.
constexpr std::uint8_t SkyOf[2][2] = {{4, 8}, {8, 12}};

// Six frames of an RGGB mosaic (as displayed) of 160 × `height`, with a planet that moves by a
// pixel a frame, so that its centre falls on odd columns and rows too.
TBytes Raw8Avi(int height, bool bottomUp) {
  TAviFile avi;
  TAviStream& stream = avi.Streams[0];
  stream.Handler = "DIB ";
  stream.Compression = "";
  stream.Width = 160;
  stream.Height = bottomUp ? height : -height;
  stream.FormatExtra = GreyPalette();
  for (int f = 0; f < 6; ++f) {
    TBytes frame;
    for (int row = 0; row < height; ++row) {
      const int y = bottomUp ? height - 1 - row : row;  // the picture's row stored here
      for (int x = 0; x < 160; ++x) {
        const double dx = x - (70 + f), dy = y - (60 + f);
        const bool planet = dx * dx + dy * dy < 30 * 30;
        frame.push_back(static_cast<std::uint8_t>(SkyOf[y % 2][x % 2] + (planet ? 150 : 0)));
      }
    }
    avi.Frames.push_back(frame);
  }
  return BuildAvi(avi).Bytes;
}

TEST(CliRaw8Palette, ABayerPatternAppliesToGreyPaletteFramesEitherWayUp) {
  struct TCase {
    const char* Name;
    int Height;
    bool BottomUp;
  };
  for (const TCase& c : {TCase{"top-down", 128, false}, TCase{"bottom-up", 128, true},
                         TCase{"bottom-up, odd height", 127, true}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string capture = dir.File("raw8.avi");
    WriteAllBytes(capture, Raw8Avi(c.Height, c.BottomUp));
    const ProcessResult r =
        Cli({"--bayer", "RGGB", "--y800", "--radius", "40", "--quiet", capture});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    TTinyAvi out;
    ASSERT_TRUE(out.Open(dir.File("raw8_vorliskTiny.avi"))) << out.LastError();
    ASSERT_EQ(out.FrameCount(), 6u);
    TBitmap bitmap;
    for (std::int32_t f = 0; f < 6; ++f) {
      ASSERT_TRUE(out.GetFrame(f, bitmap)) << out.LastError();
      // Every corner cell of the square is sky, red at its top left.
      for (const int top : {0, 78})
        for (const int left : {0, 78})
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
              EXPECT_EQ(bitmap.ScanLine(top + y)[3 * (left + x)], SkyOf[y][x])
                  << "frame " << f << " at " << left + x << ", " << top + y;
    }
  }
}

}  // namespace
