// Raw colour (Bayer) captures through the batch run and the preview: the square starts on an even
// column and row whatever the planet's drift, so every output frame keeps the input's pattern
// (checked on the pixel values), and colour outputs and the preview are debayered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "formats/SerFormat.h"
#include "formats/VideoFile.h"
#include "platform/ByteFile.h"
#include "run/CropSession.h"
#include "support/Process.h"
#include "support/RecordingRunView.h"
#include "support/RiffBuilder.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

constexpr int Width = 160, Height = 120, DiscRadius = 14, Frames = 6;
constexpr int RadiusPosition = 10;  // a square of 80 × 80
constexpr int Side = 8 * RadiusPosition;

// The colour of the photosite at (x, y) of a mosaic: 'R', 'G' or 'B'.
char SiteColour(TBayerPattern pattern, int x, int y) {
  return BayerPatternName(pattern)[2 * (y % 2) + x % 2];
}

// An orange planet on a dark sky, each colour at 8 bits and as 12-bit samples in the high bits of
// 16 (what many cameras write).
struct TColours {
  int Red, Green, Blue, Sky;
  int Of(char colour) const { return colour == 'R' ? Red : colour == 'G' ? Green : Blue; }
};
constexpr TColours Colours8{200, 120, 40, 5};
constexpr TColours Colours16{3200 << 4, 1900 << 4, 640 << 4, 80 << 4};
// What the 8-bit views of Colours16 are (the samples span 16 bits: the high byte).
constexpr TColours Views16{200, 118, 40, 5};

// The planet drifts by odd and even steps across and down.
void PlanetAt(int f, double& x, double& y) {
  x = 70 + 3 * f + 0.3;
  y = 55 + f + 0.6;
}

std::vector<std::uint16_t> MosaicFrame(TBayerPattern pattern, int f, const TColours& colours) {
  double cx, cy;
  PlanetAt(f, cx, cy);
  std::vector<std::uint16_t> samples;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const bool disc = std::hypot(x - cx, y - cy) <= DiscRadius;
      samples.push_back(
          static_cast<std::uint16_t>(disc ? colours.Of(SiteColour(pattern, x, y)) : colours.Sky));
    }
  return samples;
}

// A RAW8 capture as capture programs write it: a plain grey AVI.
TBytes GreyAviCapture(TBayerPattern pattern) {
  TAviFile file;
  file.Streams[0].Width = Width;
  file.Streams[0].Height = Height;
  for (int f = 0; f < Frames; ++f)
    file.Frames.push_back(StoreSamples(MosaicFrame(pattern, f, Colours8), 8, false));
  return BuildAvi(file).Bytes;
}

// A RAW16 SER capture that records its pattern.
TBytes SerCapture(TBayerPattern pattern) {
  TSerFile file;
  file.ColorId = SerColorIdFor(pattern);
  file.Width = Width;
  file.Height = Height;
  file.Depth = 16;
  for (int f = 0; f < Frames; ++f)
    file.Frames.push_back(StoreSamples(MosaicFrame(pattern, f, Colours16), 16, false));
  return BuildSer(file);
}

struct TCapture {
  const char* Name;
  bool Ser;
  TColours Views;  // the 8-bit views of the capture's colours
};
const TCapture Captures[] = {
    {"RAW8 grey AVI named by the user", false, Colours8},
    {"RAW16 SER", true, Views16},
};
const TBayerPattern Patterns[] = {TBayerPattern::RGGB, TBayerPattern::GRBG, TBayerPattern::GBRG,
                                  TBayerPattern::BGGR};

class BayerTest : public ::testing::Test {
 protected:
  // Runs the capture through the batch run; the output's name.
  std::string Run(const TCapture& capture, TBayerPattern pattern, bool y800, int jobs) {
    const std::string source = dir.File(capture.Ser ? "mosaic.ser" : "mosaic.avi");
    WriteAllBytes(source, capture.Ser ? SerCapture(pattern) : GreyAviCapture(pattern));
    RecordingRunView view;
    view.Files = {source};
    view.Radius = RadiusPosition;
    view.Y800 = y800;
    TCropSession session(view);
    session.Jobs = jobs;
    if (!capture.Ser) session.BayerPattern = pattern;
    session.Button1Click();
    EXPECT_EQ(session.LastRun().Done, 1) << ::testing::PrintToString(view.Log);
    return dir.File(y800 ? "mosaic_vorliskTiny.avi" : "mosaic_vorlisk.avi");
  }

  TempDir dir;
};

TEST_F(BayerTest, EveryY800FrameHoldsTheRawMosaicInTheInputsPhase) {
  for (const TCapture& capture : Captures)
    for (TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(testing::Message() << capture.Name << ", " << BayerPatternName(pattern));
      const std::string output = Run(capture, pattern, true, 2);
      TVideoFile reader;
      ASSERT_TRUE(reader.Open(output)) << reader.LastError();
      ASSERT_EQ(reader.FrameCount(), static_cast<std::uint32_t>(Frames));
      TBitmap frame;
      for (int f = 0; f < Frames; ++f) {
        ASSERT_TRUE(reader.GetFrame(f, frame));
        ASSERT_EQ(frame.Width(), Side);
        // Every 2 × 2 cell of the square that lies on the planet holds its colours where the
        // input's pattern has them.
        int cells = 0;
        for (int j = 0; j < Side; j += 2)
          for (int i = 0; i < Side; i += 2) {
            bool planet = true;
            for (int k = 0; k < 4; ++k)
              planet = planet && frame.ScanLine(j + k / 2)[3 * (i + k % 2)] != capture.Views.Sky;
            if (!planet) continue;
            ++cells;
            for (int k = 0; k < 4; ++k)
              ASSERT_EQ(frame.ScanLine(j + k / 2)[3 * (i + k % 2)],
                        capture.Views.Of(SiteColour(pattern, k % 2, k / 2)))
                  << "frame " << f << ", cell (" << i << ", " << j << ")";
          }
        EXPECT_GT(cells, 100) << "frame " << f;
      }
    }
}

TEST_F(BayerTest, ColourOutputsAndThePreviewShowThePlanetInItsColours) {
  for (const TCapture& capture : Captures)
    for (TBayerPattern pattern : Patterns) {
      SCOPED_TRACE(testing::Message() << capture.Name << ", " << BayerPatternName(pattern));
      const std::string output = Run(capture, pattern, false, 3);
      TVideoFile reader;
      ASSERT_TRUE(reader.Open(output)) << reader.LastError();
      ASSERT_EQ(reader.FrameCount(), static_cast<std::uint32_t>(Frames));
      TBitmap frame;
      for (int f = 0; f < Frames; ++f) {
        ASSERT_TRUE(reader.GetFrame(f, frame));
        // The middle of the square lies well inside the planet: its colour comes back exact.
        const std::uint8_t* middle = frame.ScanLine(Side / 2) + 3 * (Side / 2);
        EXPECT_EQ(middle[0], capture.Views.Blue) << "frame " << f;
        EXPECT_EQ(middle[1], capture.Views.Green) << "frame " << f;
        EXPECT_EQ(middle[2], capture.Views.Red) << "frame " << f;
      }

      RecordingRunView view;
      view.Current = dir.File(capture.Ser ? "mosaic.ser" : "mosaic.avi");
      view.Radius = RadiusPosition;
      TCropSession session(view);
      if (!capture.Ser) session.BayerPattern = pattern;
      ASSERT_TRUE(session.PreviewFrame(4));
      ASSERT_EQ(view.PreviewCount, 1);
      const std::uint8_t* middle = view.LastPreview.ScanLine(Side / 2) + 3 * (Side / 2);
      EXPECT_EQ(middle[0], capture.Views.Blue);
      EXPECT_EQ(middle[2], capture.Views.Red);
    }
}

TEST_F(BayerTest, APatternNamedForAColourCaptureFailsThatFileWithTheReason) {
  TAviFile colour;
  colour.Streams[0].Handler = "DIB ";
  colour.Streams[0].Compression = "";
  colour.Streams[0].BitCount = 24;
  colour.Frames = {TBytes(24, 1)};
  const std::string source = dir.File("colour.avi");
  WriteAllBytes(source, BuildAvi(colour).Bytes);
  RecordingRunView view;
  view.Files = {source};
  TCropSession session(view);
  session.BayerPattern = TBayerPattern::RGGB;
  session.Button1Click();
  EXPECT_EQ(session.LastRun().Failed, 1);
  EXPECT_THAT(view.Log.back(), HasSubstr("Failed 1/1: a Bayer pattern applies to grey (raw) "
                                         "captures only; this one holds 24-bit colour frames"));
  EXPECT_FALSE(FileExists(dir.File("colour_vorlisk.avi")));

  view.Current = source;
  EXPECT_FALSE(session.PreviewFrame(0));
  EXPECT_THAT(view.Messages.back(), HasSubstr("a Bayer pattern applies to grey"));
}

}  // namespace

namespace {

// Every frame ffmpeg decodes from `path`, as raw bytes in `pixelFormat`.
ProcessResult FfmpegFrames(const std::string& path, const std::string& pixelFormat) {
  return RunProcess({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                     "rawvideo", "-pix_fmt", pixelFormat, "-"});
}

// Every frame of `path` as our reader reads it: the stored bytes, or the 24-bit picture.
std::string OurFrames(const std::string& path, bool stored) {
  TVideoFile reader;
  EXPECT_TRUE(reader.Open(path)) << reader.LastError();
  std::string bytes;
  TBitmap frame;
  for (std::int32_t f = 0; f < static_cast<std::int32_t>(reader.FrameCount()); ++f) {
    if (stored) {
      std::string one(reader.Layout().BytesNeeded, '\0');
      EXPECT_TRUE(
          reader.ReadFrameBytes(f, 0, one.size(), reinterpret_cast<std::uint8_t*>(one.data())));
      bytes += one;
    } else {
      EXPECT_TRUE(reader.GetFrame(f, frame));
      bytes.append(reinterpret_cast<const char*>(frame.ScanLine(0)),
                   static_cast<std::size_t>(frame.Height()) * frame.RowBytes());
    }
  }
  return bytes;
}

TEST_F(BayerTest, FfmpegReadsTheSerMosaicAndTheDebayeredColourAsWeWroteThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const TCapture& capture : Captures) {
    SCOPED_TRACE(capture.Name);
    const std::string source = dir.File(capture.Ser ? "mosaic.ser" : "mosaic.avi");
    WriteAllBytes(source, capture.Ser ? SerCapture(TBayerPattern::GBRG)
                                      : GreyAviCapture(TBayerPattern::GBRG));
    RecordingRunView view;
    view.Files = {source};
    view.Radius = RadiusPosition;
    view.Ser = true;
    TCropSession session(view);
    if (!capture.Ser) session.BayerPattern = TBayerPattern::GBRG;
    session.Button1Click();
    view.Ser = false;
    session.Button1Click();
    ASSERT_EQ(session.LastRun().Done, 1);

    // ffmpeg takes 16-bit SER samples as little-endian only with the header's flag at 1, the other
    // convention: it reads a copy so marked.
    std::string ser = dir.File("mosaic_vorlisk.ser");
    if (capture.Ser) {
      TBytes copy = ReadAllBytes(ser);
      copy[ser_field::LittleEndian] = 1;
      ser = dir.File("flag1.ser");
      WriteAllBytes(ser, copy);
    }
    const ProcessResult mosaic = FfmpegFrames(ser, capture.Ser ? "bayer_gbrg16le" : "bayer_gbrg8");
    ASSERT_EQ(mosaic.ExitCode, 0) << mosaic.Stderr;
    EXPECT_EQ(mosaic.Stdout.size(),
              static_cast<std::size_t>(Frames * Side * Side) * (capture.Ser ? 2 : 1));
    EXPECT_TRUE(mosaic.Stdout == OurFrames(dir.File("mosaic_vorlisk.ser"), true));

    const ProcessResult colour = FfmpegFrames(dir.File("mosaic_vorlisk.avi"), "bgr24");
    ASSERT_EQ(colour.ExitCode, 0) << colour.Stderr;
    EXPECT_EQ(colour.Stdout.size(), static_cast<std::size_t>(Frames * Side * Side * 3));
    EXPECT_TRUE(colour.Stdout == OurFrames(dir.File("mosaic_vorlisk.avi"), false));
  }
}

}  // namespace
