// vorlisk-cli on SER captures and SER output: a SER file holding the same frames as an AVI file
// gives the same output, byte for byte, named by the same rule; --ser and --bayer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/FourCC.h"
#include "formats/VideoFile.h"
#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "sample/SampleVideo.h"
#include "support/Process.h"
#include "support/SamePixels.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

TEST(CliSer, ASerCaptureOfTheSameFramesGivesTheSameOutputs) {
  TempDir dir;
  const std::string avi = dir.File("jupiter.avi");
  ProcessResult r =
      Cli({"--make-sample", avi, "--frames", "16", "--width", "256", "--height", "192"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

  // The sample's grey frames as SER files: 8-bit, and 16-bit big-endian under a header flag that
  // says otherwise, with sensor noise in the low bytes that the reader must leave out.
  TTinyAvi reader;
  ASSERT_TRUE(reader.Open(avi)) << reader.LastError();
  TSerFile mono8, mono16;
  mono8.Width = mono16.Width = 256;
  mono8.Height = mono16.Height = 192;
  mono16.Depth = 16;
  TBitmap bitmap;
  for (std::int32_t f = 0; f < static_cast<std::int32_t>(reader.FrameCount()); ++f) {
    ASSERT_TRUE(reader.GetFrame(f, bitmap));
    std::vector<std::uint16_t> grey, deep;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) {
        grey.push_back(bitmap.ScanLine(y)[3 * x]);
        deep.push_back(static_cast<std::uint16_t>(grey.back() << 8 | ((x * 151 + y * 89) & 0xff)));
      }
    mono8.Frames.push_back(StoreSamples(grey, 8, false));
    mono16.Frames.push_back(StoreSamples(deep, 16, true));
  }
  ASSERT_EQ(mono8.Frames.size(), 16u);
  mono8.FrameCount = 0;  // and one of them as a crashed capture left it
  WriteAllBytes(dir.File("capture8.ser"), BuildSer(mono8));
  WriteAllBytes(dir.File("capture16.ser"), BuildSer(mono16));
  reader.Close();

  for (const bool y800 : {true, false}) {
    SCOPED_TRACE(y800 ? "Y800" : "colour");
    std::vector<std::string> args = {
        "--quiet", "--radius", "48", avi, dir.File("capture8.ser"), dir.File("capture16.ser")};
    if (y800) args.insert(args.begin(), "--y800");
    r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const std::string suffix = y800 ? "_vorliskTiny.avi" : "_vorlisk.avi";
    const auto fromAvi = ReadAllBytes(dir.File("jupiter" + suffix));
    ASSERT_GT(fromAvi.size(), 10000u);
    EXPECT_EQ(ReadAllBytes(dir.File("capture8" + suffix)), fromAvi);
    EXPECT_EQ(ReadAllBytes(dir.File("capture16" + suffix)), fromAvi);
  }
}

}  // namespace

namespace {

TEST(CliSer, SerOutputHoldsTheSquaresOfTheY800OutputAtTheirDepth) {
  TempDir dir;
  const std::string avi = dir.File("jupiter.avi");
  ProcessResult r =
      Cli({"--make-sample", avi, "--frames", "12", "--width", "256", "--height", "192"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  r = Cli({"--quiet", "--radius", "48", "--ser", avi});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  r = Cli({"--quiet", "--radius", "48", "--y800", avi});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

  // 8-bit grey in, 8-bit mono out: the same squares as the Y800 output.
  TVideoFile ser, y800;
  ASSERT_TRUE(ser.Open(dir.File("jupiter_vorlisk.ser"))) << ser.LastError();
  ASSERT_TRUE(y800.Open(dir.File("jupiter_vorliskTiny.avi"))) << y800.LastError();
  EXPECT_EQ(ser.Layout().Samples.Kind, TSampleKind::Mono);
  EXPECT_EQ(ser.Layout().Samples.SampleBytes, 1);
  ASSERT_EQ(ser.FrameCount(), y800.FrameCount());
  ASSERT_GT(ser.FrameCount(), 5u);
  TBitmap a, b;
  for (std::int32_t f = 0; f < static_cast<std::int32_t>(ser.FrameCount()); ++f) {
    ASSERT_TRUE(ser.GetFrame(f, a));
    ASSERT_TRUE(y800.GetFrame(f, b));
    EXPECT_TRUE(SamePixels(a, b)) << "frame " << f;
  }
}

TEST(CliSer, OutputAndPatternOptionsThatCannotWorkAreUsageErrors) {
  TempDir dir;
  const std::string colour = dir.File("colour.avi");
  const std::string grey = dir.File("grey.avi");
  ASSERT_EQ(Cli({"--make-sample", colour, "--frames", "2", "--colour"}).ExitCode, 0);
  ASSERT_EQ(Cli({"--make-sample", grey, "--frames", "2"}).ExitCode, 0);
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"--bayer", "RGGB", grey, colour},
       "--bayer RGGB does not fit " + colour +
           ": a Bayer pattern applies to grey (raw) captures only; this one holds 24-bit colour "
           "frames"},
      {{"--bayer", "RGBG", grey}, "the pattern must be RGGB, GRBG, GBRG or BGGR"},
      {{"--ser", "--y800", grey}, "--y800 excludes --ser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    const ProcessResult r = Cli(c.Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_THAT(r.Stderr, ::testing::HasSubstr(c.Message));
  }
  // Nothing was written for the grey capture either: the run never started.
  EXPECT_FALSE(FileExists(dir.File("grey_vorlisk.avi")));

  // Lower case names the pattern too.
  const ProcessResult r = Cli({"--quiet", "--bayer", "gbrg", "--ser", grey});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  TVideoFile ser;
  ASSERT_TRUE(ser.Open(dir.File("grey_vorlisk.ser"))) << ser.LastError();
  EXPECT_EQ(ser.Layout().Samples.Pattern, TBayerPattern::GBRG);
}

}  // namespace

namespace {

// The whole way of a raw colour capture of a 12-bit camera: a drifting planet in noise, with hot
// photosites and frames that lose it, recorded as a RAW16 SER with frame times.
TEST(CliSer, ARaw16CaptureKeepsItsMosaicSamplesTimesAndTextsAndShowsItsColours) {
  TempDir dir;
  const std::string capture = dir.File("saturn.ser");
  ProcessResult r = Cli({"--make-sample", capture, "--bayer", "GRBG", "--frames", "40", "--width",
                         "320", "--height", "240"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  r = Cli({"--quiet", "--ser", "--radius", "48", capture});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  r = Cli({"--quiet", "--radius", "48", capture});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

  TSampleVideoOptions options;
  options.Frames = 40;
  options.Width = 320;
  options.Height = 240;
  options.Ser = true;
  options.Mosaic = TBayerPattern::GRBG;
  const TSampleVideo sample(options);
  TVideoFile input, output;
  ASSERT_TRUE(input.Open(capture)) << input.LastError();
  ASSERT_TRUE(output.Open(dir.File("saturn_vorlisk.ser"))) << output.LastError();
  EXPECT_EQ(output.Layout().Samples.Kind, TSampleKind::Bayer);
  EXPECT_EQ(output.Layout().Samples.Pattern, TBayerPattern::GRBG);
  EXPECT_EQ(output.Layout().Samples.SampleBytes, 2);
  EXPECT_EQ(output.Layout().Samples.Depth, 16);
  EXPECT_EQ(output.Texts().Observer, input.Texts().Observer);
  EXPECT_EQ(output.Texts().Instrument, input.Texts().Instrument);
  EXPECT_EQ(output.Texts().Telescope, input.Texts().Telescope);
  EXPECT_EQ(output.Texts().DateTime, input.Texts().DateTime);
  EXPECT_EQ(output.Texts().DateTimeUtc, input.Texts().DateTimeUtc);

  // The output's times are those of input frames, in order, and every frame that shows the planet
  // is among them. (A frame that loses it behind a cloud may be kept all the same: its few hot
  // photosites alone pass the threshold, and their centre is as good as any to the centring.)
  ASSERT_EQ(input.Times().size(), 40u);
  std::vector<std::int32_t> kept;
  for (const std::int64_t time : output.Times()) {
    const auto at = std::find(input.Times().begin(), input.Times().end(), time);
    ASSERT_NE(at, input.Times().end()) << time;
    kept.push_back(static_cast<std::int32_t>(at - input.Times().begin()));
  }
  ASSERT_EQ(output.FrameCount(), kept.size());
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  for (std::int32_t f = 0; f < options.Frames; ++f)
    if (!sample.PlanetLost(f)) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), f), kept.end()) << f;
    }

  // Each output frame is the square of its input frame's samples, as they are, cut at an even
  // column and row near the planet (anywhere in a frame without it).
  constexpr int Side = 96;
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> frame(output.Layout().BytesNeeded);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    sample.RenderSamples(kept[k], samples);
    ASSERT_TRUE(output.ReadFrameBytes(static_cast<std::int32_t>(k), 0, frame.size(), frame.data()));
    const TSampleVideo::TPlanet planet = sample.PlanetAt(kept[k]);
    const bool lost = sample.PlanetLost(kept[k]);
    const int firstTop = lost ? -Side : (static_cast<int>(planet.Y) - 52) & ~1;
    const int lastTop = lost ? 240 : static_cast<int>(planet.Y) - 44;
    const int firstLeft = lost ? -Side : (static_cast<int>(planet.X) - 52) & ~1;
    const int lastLeft = lost ? 320 : static_cast<int>(planet.X) - 44;
    bool found = false;
    for (int top = firstTop; !found && top <= lastTop; top += 2)
      for (int left = firstLeft; !found && left <= lastLeft; left += 2) {
        bool same = true;
        for (int j = 0; j < Side && same; ++j)
          for (int i = 0; i < Side && same; ++i) {
            const int x = left + i, y = top + j;
            const unsigned expected =
                x >= 0 && x < 320 && y >= 0 && y < 240 ? samples[std::size_t(y) * 320 + x] : 0;
            same = ReadLE16(&frame[2 * (std::size_t(j) * Side + i)]) == expected;
          }
        found = same;
      }
    EXPECT_TRUE(found) << "output frame " << k << " (input frame " << kept[k] << ")";
  }

  // The colour output shows the orange planet: in the middle of every frame red outshines blue.
  TVideoFile colour;
  ASSERT_TRUE(colour.Open(dir.File("saturn_vorlisk.avi"))) << colour.LastError();
  // (A colour AVI keeps each square at its source frame's place in time.)
  TBitmap picture;
  for (const std::int32_t k : kept) {
    if (sample.PlanetLost(k)) continue;
    ASSERT_TRUE(colour.GetFrame(k, picture)) << colour.LastError();
    long blue = 0, green = 0, red = 0;
    for (int y = Side / 2 - 8; y < Side / 2 + 8; ++y)
      for (int x = Side / 2 - 8; x < Side / 2 + 8; ++x) {
        const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
        blue += p[0];
        green += p[1];
        red += p[2];
      }
    EXPECT_GT(red * 10, blue * 12) << "frame " << k;
    EXPECT_GT(green, blue) << "frame " << k;
    EXPECT_GT(red / 256, 100) << "frame " << k;  // bright: a mean above 100 of 255
  }
}

}  // namespace
