// vorlisk-cli on SER captures and SER output: a SER file holding the same frames as an AVI file
// gives the same output, byte for byte, named by the same rule; --ser and --bayer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "avi/VideoFile.h"
#include "avi/tinyAvi.h"
#include "platform/ByteFile.h"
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
