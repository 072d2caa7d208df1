// vorlisk-cli on SER captures: a SER file holding the same frames as an AVI file gives the same
// output, byte for byte, named by the same rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "avi/tinyAvi.h"
#include "support/Process.h"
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
