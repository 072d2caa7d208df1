// vorlisk-cli on 16-bit SER captures built as capture programs write them, whose first frame is
// dark, whose brightest frames lie between others, or whose header miscounts: the outputs hold
// the capture's own values at a depth that holds them all, and what could not be trusted is said
// in the log, in --json and at the head of the report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "support/Process.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

// Parses the first line of standard output alone; a line that is not JSON throws and so fails the
// test.
nlohmann::json OnlyJsonLine(const ProcessResult& r) {
  std::istringstream in(r.Stdout);
  std::string line;
  std::getline(in, line);
  return nlohmann::json::parse(line);
}

// A frame as a camera gives it: sky of `sky` ± 2, and when `peak` is above 0 a planet of radius 30
// in the middle, brightest (`peak`) at its centre.
std::vector<std::uint16_t> Frame(int width, int height, unsigned sky, unsigned peak, int seed) {
  std::vector<std::uint16_t> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      // This is 1 at the centre, 0 at 30 pixels from it and negative beyond, where the test on
      // `inside` keeps the square root from being taken.
      const double inside = 1 - (dx * dx + dy * dy) / (30.0 * 30.0);
      // A multiplicative hash of place and seed instead of a random generator: the shift leaves 3
      // bits, and the remainder by 5 below turns them into 0 to 4, so each sample is the sky from
      // -2 to +2. The sky must therefore be at least 2.
      const unsigned noise =
          static_cast<unsigned>(x * 7919 + y * 104729 + seed * 31) * 2654435761u >> 29;
      // Comparing first keeps the unsigned peak - sky from wrapping when `peak` is 0. With a sky
      // of 5 and a peak of 3000 the disc adds 2995 at the centre, giving 2998 to 3002.
      const unsigned disc =
          peak > sky && inside > 0 ? static_cast<unsigned>(std::sqrt(inside) * (peak - sky)) : 0;
      samples.push_back(static_cast<std::uint16_t>(sky - 2 + noise % 5 + disc));
    }
  return samples;
}

// The SER output as our writer stores it: little-endian samples after the 178-byte header.
struct TSerOutput {
  int Depth = 0;
  // One side is enough because the output's frames are square; it is read from the header's width.
  int Side = 0;
  std::vector<std::vector<std::uint16_t>> Frames;
  std::vector<std::int64_t> Times;
};

TSerOutput ReadSerOutput(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
  TSerOutput out;
  out.Side = static_cast<int>(ReadLE32(&bytes[26]));
  out.Depth = static_cast<int>(ReadLE32(&bytes[34]));
  const std::size_t count = ReadLE32(&bytes[38]);
  // Samples take two bytes as soon as the depth is above 8, so a 10-bit output is read in pairs,
  // low byte first.
  const std::size_t sampleBytes = out.Depth > 8 ? 2 : 1;
  const std::size_t frameBytes = sampleBytes * out.Side * out.Side;
  std::size_t at = 178;
  for (std::size_t f = 0; f < count; ++f, at += frameBytes) {
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < frameBytes; i += sampleBytes)
      samples.push_back(static_cast<std::uint16_t>(
          sampleBytes == 1 ? bytes[at + i] : bytes[at + i] | bytes[at + i + 1] << 8));
    out.Frames.push_back(std::move(samples));
  }
  // What follows the last frame is the trailer, one 8-byte time per frame. Without a trailer the
  // loop does not run and Times stays empty.
  for (; at + 8 <= bytes.size(); at += 8)
    out.Times.push_back(static_cast<std::int64_t>(ReadLE64(&bytes[at])));
  return out;
}

unsigned Largest(const std::vector<std::uint16_t>& samples) {
  // The samples must not be empty, as the iterator is dereferenced unchecked.
  return *std::max_element(samples.begin(), samples.end());
}

// A blank sky of 5 has samples from 3 to 7, which with their bytes swapped would be 768 to 1792
// and still fit in 12 bits. Frame 0 alone thus cannot tell the order, and later frames with the
// planet have to.
TEST(CliCaptureEvidence, AFirstFrameThatShowsNoByteOrderDoesNotDecideIt) {
  struct TCase {
    const char* Name;
    std::int32_t ColorId;
    int Depth;                                // declared
    std::function<unsigned(int frame)> Peak;  // 0: no planet
    unsigned Sky;
    int Kept;
    int OutputDepth;
    unsigned LargestOut;  // of the output, within 3 %
  };
  // In the first two cases the blank frame 0 is not kept, hence 9 of 10. In the last, the first
  // five frames peak at 200 and would fit in 8 bits, but the later 420 does not.
  const TCase cases[] = {
      {"RGGB, 12 bits declared, blank sky in frame 0", 8, 12,
       [](int f) { return f == 0 ? 0u : 3000u; }, 5, 9, 12, 3000},
      {"mono, 16 declared, 12-bit data, blank sky in frame 0", 0, 16,
       [](int f) { return f == 0 ? 0u : 3000u; }, 20, 9, 12, 3000},
      {"mono, 16 declared, a dim planet rising", 0, 16, [](int f) { return f < 5 ? 200u : 420u; },
       20, 10, 10, 420},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TSerFile file;
    file.ColorId = c.ColorId;
    file.Width = 200;
    file.Height = 256;
    file.Depth = c.Depth;
    // Samples are stored in 16 bits whatever depth the header declares.
    for (int f = 0; f < 10; ++f)
      file.Frames.push_back(StoreSamples(Frame(200, 256, c.Sky, c.Peak(f), f), 16, false));
    const std::string capture = dir.File("capture.ser");
    WriteAllBytes(capture, BuildSer(file));
    const ProcessResult r = Cli({"--ser", "--radius", "40", "--json", capture});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const nlohmann::json summary = OnlyJsonLine(r);
    EXPECT_EQ(summary["result"], "done");
    EXPECT_EQ(summary["kept"], c.Kept);
    EXPECT_THAT(summary["notes"], IsEmpty());
    const TSerOutput out = ReadSerOutput(dir.File("capture_vorlisk.ser"));
    EXPECT_EQ(out.Depth, c.OutputDepth);
    ASSERT_EQ(out.Frames.size(), static_cast<std::size_t>(c.Kept));
    for (std::size_t f = 0; f < out.Frames.size(); ++f) {
      // Dropped frames are at the start, so output frame f is input frame f + 10 - Kept: with 9
      // kept, output 0 is input 1.
      const unsigned peak = c.Peak(static_cast<int>(f) + 10 - c.Kept);
      // Three percent leaves room for the noise, 90 at a peak of 3000, but not for swapped bytes
      // or rescaled values.
      EXPECT_NEAR(Largest(out.Frames[f]), peak, peak * 0.03) << "output frame " << f;
    }
    EXPECT_NEAR(Largest(out.Frames.back()), c.LargestOut, c.LargestOut * 0.03);
  }
}

// Most frames are dim and three are bright. The depth has to hold the bright ones if they were
// among the frames looked at; otherwise their samples are clipped to the top value and the loss is
// reported.
TEST(CliCaptureEvidence, TheDepthHoldsTheBrightestFramesAndNoOutputSampleGoesBeyondIt) {
  struct TCase {
    const char* Name;
    int Frames;
    int Depth;  // declared
    unsigned Peak, BrightPeak;
    std::vector<int> Bright;
    int OutputDepth;
    bool Clipped;
    std::vector<std::string> Options = {};
  };
  // A peak of 2000 fits in 12 bits and 40000 needs 16. In the last row the depth follows the dim
  // peak of 900, which fits in 10 bits, so 2000 goes over the top of 1023.
  const TCase cases[] = {
      {"12 bits declared, three bright frames", 40, 12, 900, 2000, {2, 3, 20}, 12, false},
      {"16 bits, three bright frames", 40, 16, 14000, 40000, {2, 3, 20}, 16, false},
      // With 100 frames, 2, 5 and 8 lie between the frames looked at.
      {"12 bits declared, bright frames between those looked at",
       100,
       12,
       900,
       2000,
       {2, 5, 8},
       10,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TSerFile file;
    file.Width = file.Height = 128;
    file.Depth = c.Depth;
    for (int f = 0; f < c.Frames; ++f) {
      const bool bright = std::find(c.Bright.begin(), c.Bright.end(), f) != c.Bright.end();
      file.Frames.push_back(
          StoreSamples(Frame(128, 128, 20, bright ? c.BrightPeak : c.Peak, f), 16, false));
    }
    const std::string capture = dir.File("capture.ser");
    WriteAllBytes(capture, BuildSer(file));

    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"--ser", "--radius", "40", "--json", capture});
    ProcessResult r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const nlohmann::json summary = OnlyJsonLine(r);
    const TSerOutput out = ReadSerOutput(dir.File("capture_vorlisk.ser"));
    EXPECT_EQ(out.Depth, c.OutputDepth);
    // All frames must be kept, because the indices in Bright are used on the output below as they
    // stand.
    ASSERT_EQ(out.Frames.size(), static_cast<std::size_t>(c.Frames));
    // The largest value the output depth can hold, 1023 for 10 bits.
    const unsigned most = (1u << out.Depth) - 1;
    std::int64_t beyond = 0;
    for (const int f : c.Bright) {
      const unsigned largest = Largest(out.Frames[static_cast<std::size_t>(f)]);
      EXPECT_LE(largest, most) << "frame " << f;
      if (!c.Clipped) {
        EXPECT_NEAR(largest, c.BrightPeak, c.BrightPeak * 0.03) << "frame " << f;
      }
      // Counts samples sitting at the top value. That takes in the clipped ones and any that were
      // exactly that value to begin with, so it is an upper bound for the reported count.
      for (const std::uint16_t s : out.Frames[static_cast<std::size_t>(f)]) beyond += s == most;
    }
    if (c.Clipped) {
      EXPECT_GT(summary["clipped"].get<std::int64_t>(), 0);
      // Only the bright frames reach the top, nearly all of it clipped there.
      EXPECT_LE(summary["clipped"].get<std::int64_t>(), beyond);
      // The lower bound allows for those samples that reached the top without being clipped, at
      // most a tenth.
      EXPECT_GT(summary["clipped"].get<std::int64_t>(), beyond * 9 / 10);
      EXPECT_THAT(summary["notes"], Contains(HasSubstr("clipped to 1023")));
      EXPECT_THAT(r.Stderr, HasSubstr("clipped to 1023"));
    } else {
      // With enough depth there is nothing to report, so neither a count nor a note may appear.
      EXPECT_EQ(summary["clipped"], 0);
      EXPECT_THAT(summary["notes"], IsEmpty());
    }

    // The Y800 output shows the bright frames from the same depth: bright, not white.
    args = c.Options;
    args.insert(args.end(), {"--y800", "--radius", "40", "--quiet", capture});
    r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    TTinyAvi y800;
    ASSERT_TRUE(y800.Open(dir.File("capture_vorliskTiny.avi"))) << y800.LastError();
    TBitmap bitmap;
    // The first bright frame is frame 2 in each row, and it keeps that number because no frame is
    // dropped.
    ASSERT_TRUE(y800.GetFrame(c.Bright.front(), bitmap));
    int white = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) white += bitmap.ScanLine(y)[3 * x] == 255;
    // With a peak of 2000 over a sky of 20 the disc passes 1023 out to about 26 pixels from the
    // centre, some 2100 pixels, far above the limit of 100. Unclipped, 2000 is about half of 4095
    // and 40000 about 61 percent of 65535, so hardly a pixel should be white.
    if (c.Clipped)
      EXPECT_GT(white, 100);  // clipped, as the SER output is
    else
      EXPECT_LT(white, 20);
  }
}

TEST(CliCaptureEvidence, AHeaderCountBelowTheFramesLosesNoneAndTheTimesAreTheTrailers) {
  TempDir dir;
  TSerFile file;
  file.Width = file.Height = 128;
  // The header says 8 while 12 frames and 12 times are stored. Going by the 8 would lose four
  // frames and look for the trailer where the pixels of frame 8 lie.
  file.FrameCount = 8;
  file.Trailer = true;
  for (int f = 0; f < 12; ++f) {
    file.Frames.push_back(StoreSamples(Frame(128, 128, 10, 200, f), 8, false));
    // SER times count units of 100 ns, so the frames are 10 ms apart and no two share a time.
    file.Times.push_back(638399964000000000 + 100000 * std::int64_t{f});
  }
  const std::string capture = dir.File("capture.ser");
  WriteAllBytes(capture, BuildSer(file));
  const std::string report = dir.File("capture.csv");
  const ProcessResult r = Cli({"--ser", "--radius", "40", "--json", "--report", report, capture});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const nlohmann::json summary = OnlyJsonLine(r);
  EXPECT_EQ(summary["frames"], 12);
  EXPECT_EQ(summary["kept"], 12);
  // The same warning is looked for in three places: the JSON notes, the log on standard error and
  // the first line of the report, where it is a comment starting with #.
  EXPECT_THAT(summary["notes"], Contains(HasSubstr("the header counts 8 frames")));
  EXPECT_THAT(r.Stderr, HasSubstr("Warning 1/1: the header counts 8 frames"));
  std::ifstream csv(report);
  std::string firstLine;
  std::getline(csv, firstLine);
  EXPECT_THAT(firstLine, StartsWith("# the header counts 8 frames"));
  const TSerOutput out = ReadSerOutput(dir.File("capture_vorlisk.ser"));
  EXPECT_EQ(out.Frames.size(), 12u);
  // Equality covers number, order and value, so times taken from the wrong offset cannot pass.
  EXPECT_EQ(out.Times, file.Times);
}

}  // namespace
