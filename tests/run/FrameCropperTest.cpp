/*
 * Checks how TFrameCropper cuts a square out of a video frame and hands it to a frame sink. The
 * ProcessFrame tests go the whole way, from a video opened in TTinyAvi through the search for the
 * planet's centre to the crop, using videos built in memory or written by ffmpeg. The CropFrame
 * tests pass a bitmap and a centre directly and so isolate the cutting and the scaling of levels.
 * In both, a TRecordingFrameSink keeps the crops and the order of events, and the tests work out
 * the expected pixels themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/Centring.h"
#include "formats/tinyAvi.h"
#include "platform/ByteSource.h"
#include "run/FrameCropper.h"
#include "support/GreenFrames.h"
#include "support/Process.h"
#include "support/RecordingFrameSink.h"
#include "support/RiffBuilder.h"
#include "support/TempDir.h"

namespace {

// A grey (Y800) frame of the small videos below: faint columns at most 30 (never above the
// threshold, but telling every column apart), with the given bright pixels.
constexpr int GreyWidth = 200, GreyHeight = 150;

// One pixel to overwrite in a grey frame. The value may also be 0, which a test below uses to
// darken the neighbours of a bright pixel.
struct TBright {
  int X, Y;
  std::uint8_t Value;
};

// One byte per pixel, rows packed without padding. The column values repeat after 31 columns, so a
// crop that is off by a column or two shows up. The given pixels must lie inside the frame, as the
// index is not checked.
TBytes GreyFrame(const std::vector<TBright>& bright) {
  TBytes frame(static_cast<std::size_t>(GreyWidth) * GreyHeight);
  for (int y = 0; y < GreyHeight; ++y)
    for (int x = 0; x < GreyWidth; ++x)
      frame[y * GreyWidth + x] = static_cast<std::uint8_t>(x % 31);
  for (const TBright& b : bright) frame[b.Y * GreyWidth + b.X] = b.Value;
  return frame;
}

// Sets just the size and the frames and leaves the other fields at their defaults, so a test can
// still spoil a single frame before the file is built.
TAviFile GreyVideo(std::vector<TBytes> frames) {
  TAviFile file;
  file.Streams[0].Width = GreyWidth;
  file.Streams[0].Height = GreyHeight;
  file.Frames = std::move(frames);
  return file;
}

// The reader takes ownership of the in-memory source; the file name is a label and nothing is read
// from disk.
bool OpenBytes(TTinyAvi& reader, const TBytes& bytes) {
  return reader.Open(std::make_unique<MemoryByteSource>(bytes), "planet.avi");
}

struct TDisk {
  double X, Y;
};

constexpr int DiskRadius = 20;

// A dark field with faint structure below the threshold and a bright disk,
// brightest in the middle.
std::uint8_t DiskValue(const TDisk& disk, int x, int y) {
  // The disk falls from 250 at its centre to 170 at its rim (250 - 4 × 20), and the field around
  // it stays between 3 and 13, so a threshold of 30 separates them clearly.
  const double d = std::hypot(x - disk.X, y - disk.Y);
  if (d <= DiskRadius) return static_cast<std::uint8_t>(250 - 4 * d);
  return static_cast<std::uint8_t>(3 + (x * 7 + y * 13) % 11);
}

// The frame as ffmpeg reads raw input: packed rows, top row first.
std::vector<std::uint8_t> RawFrame(const TDisk& disk, int width, int height, bool colour) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = DiskValue(disk, x, y);
      if (colour) {
        // Blue, green, red. Red falls while the other two rise: a sample of 3 gives 2, 3, 254 and
        // one of 250 gives 187, 250, 172. Channels in the wrong order would therefore show in the
        // crop.
        bytes.push_back(static_cast<std::uint8_t>(v * 3 / 4));
        bytes.push_back(v);
        bytes.push_back(static_cast<std::uint8_t>(255 - v / 3));
      } else {
        bytes.push_back(v);
      }
    }
  return bytes;
}

TBitmap BitmapFromBgr(const std::string& bytes, std::size_t offset, int width, int height) {
  TBitmap frame(width, height);
  // The decoder's rows are packed, so the offsets fit as long as RowBytes() is three times the
  // width, with no padding.
  for (int y = 0; y < height; ++y)
    for (std::size_t k = 0; k < frame.RowBytes(); ++k)
      frame.ScanLine(y)[k] = static_cast<std::uint8_t>(bytes[offset + y * frame.RowBytes() + k]);
  return frame;
}

// The crop cut by hand: black outside the frame, levels 1.
std::vector<std::uint8_t> ExpectedCrop(const TBitmap& frame, int cx, int cy, int radius) {
  std::vector<std::uint8_t> crop;
  for (int j = 0; j < 2 * radius; ++j)
    for (int i = 0; i < 2 * radius; ++i) {
      // The square runs from centre - radius to centre + radius - 1, which puts the centre at
      // index radius. With a centre at 46 and a radius of 60 the columns are -14 to 105, and the
      // first 14 are black.
      const int sx = cx - radius + i, sy = cy - radius + j;
      const bool inside = sx >= 0 && sx < frame.Width() && sy >= 0 && sy < frame.Height();
      for (int channel = 0; channel < 3; ++channel)
        crop.push_back(inside ? frame.ScanLine(sy)[3 * sx + channel] : 0);
    }
  return crop;
}

}  // namespace

TEST(ProcessFrame, AFrameTheReaderRefusesGivesNoCrop) {
  // Frame 1's chunk has another size than the video's frames, so the reader refuses it; the reused
  // frame bitmap then still holds frame 0, which must not be cropped a second time.
  TAviFile file = GreyVideo(
      {GreyFrame({{100, 70, 200}}), GreyFrame({{100, 70, 200}}), GreyFrame({{120, 80, 200}})});
  file.Frames[1].push_back(0);
  TTinyAvi reader;
  ASSERT_TRUE(OpenBytes(reader, BuildAvi(file).Bytes)) << reader.LastError();
  TRecordingFrameSink sink;
  TFrameCropper cropper(sink);
  // Index 1 has the wrong size, and -1 and 3 lie just outside the three frames. None of them may
  // reach the sink, not even with an idle event, and the good frame after them must still be
  // cropped.
  for (std::int32_t index : {0, 1, -1, 3, 2})
    cropper.ProcessFrame(reader, 40, 30, 1.0f, index, true);
  reader.Close();
  // Frame 0 was fine before, but a closed reader has no frames to give, so the event list stays as
  // it was.
  cropper.ProcessFrame(reader, 40, 30, 1.0f, 0, true);
  EXPECT_EQ(sink.Events,
            (std::vector<std::string>{"crop 0 write", "idle", "crop 2 write", "idle"}));
}

// The centre is the mean column weighted by brightness: (100 × 150 + 102 × 50) / 200 = 100.5 goes
// down to 100, and with the weights swapped 101.5 goes up to 102. The two halves together rule out
// plain rounding up or down.
TEST(ProcessFrame, CutsAroundTheCentreRoundedHalfToEven) {
  const struct {
    std::uint8_t Left, Right;  // bright samples in columns 100 and 102 of row 70
    int Column;
  } cases[] = {
      {150, 50, 100},  // 100.5
      {50, 150, 102},  // 101.5
      {99, 99, 101},   // 101.0
  };
  std::vector<TBytes> frames;
  for (const auto& c : cases) frames.push_back(GreyFrame({{100, 70, c.Left}, {102, 70, c.Right}}));
  TTinyAvi reader;
  ASSERT_TRUE(OpenBytes(reader, BuildAvi(GreyVideo(frames)).Bytes)) << reader.LastError();
  TRecordingFrameSink sink;
  TFrameCropper cropper(sink);
  const int radius = 40;
  for (std::int32_t n = 0; n < 3; ++n) cropper.ProcessFrame(reader, radius, 30, 1.0f, n, true);
  ASSERT_EQ(sink.Crops.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(cases[n].Column);
    const TBytes& frame = frames[n];
    const auto& crop = sink.Crops[n];
    // Row radius of the crop is row 70 of the frame. The outer columns and those around the middle
    // are compared, and with a radius of 40 the crop stays inside the frame, so no black border
    // takes part.
    for (int i : {0, radius - 1, radius, radius + 1, 2 * radius - 1})
      EXPECT_EQ(crop.Pixel(i, radius, 1), frame[70 * GreyWidth + cases[n].Column - radius + i])
          << "crop column " << i;
  }
}

TEST(ProcessFrame, PassesTheLevelsTheWriteFlagAndTheThreePixelSwitch) {
  // A lone bright pixel: above the threshold of 100 as it stands, 85 when averaged with its
  // neighbours (0 beside it).
  TBytes lone = GreyFrame({{100, 70, 255}, {99, 70, 0}, {101, 70, 0}});
  TTinyAvi reader;
  ASSERT_TRUE(OpenBytes(reader, BuildAvi(GreyVideo({lone, lone})).Bytes)) << reader.LastError();
  bool threePixel = false;
  int asked = 0;
  TRecordingFrameSink sink;
  // The switch is a callback, asked once for each of the two frames, so a change made between them
  // applies from the next frame on. The tests that leave it out build the cropper from the sink
  // alone.
  TFrameCropper cropper(sink, [&] {
    ++asked;
    return threePixel;
  });
  cropper.ProcessFrame(reader, 40, 100, 0.5f, 0, false);
  ASSERT_EQ(sink.Crops.size(), 1u);
  EXPECT_EQ(sink.Events, (std::vector<std::string>{"crop 0 preview", "idle"}));
  EXPECT_EQ(sink.Crops[0].Pixel(40, 40, 2), 128);           // 255 × 0.5 = 127.5
  EXPECT_EQ(sink.Crops[0].Pixel(98 - 100 + 40, 40, 0), 2);  // column 98: 5 × 0.5 = 2.5
  threePixel = true;
  cropper.ProcessFrame(reader, 40, 100, 1.0f, 1, true);
  // With averaging on, (0 + 255 + 0) / 3 = 85 stays under the threshold of 100, so the second
  // frame has no centre and adds no crop.
  EXPECT_EQ(sink.Crops.size(), 1u);
  EXPECT_EQ(asked, 2);
}

// Videos written by ffmpeg give crops whose pixels are those of ffmpeg's own
// decode, cut at the centre located in that decode.
TEST(ProcessFrame, CropsOfFfmpegVideosMatchFfmpegsDecode) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* PixelFormat;
    int Width, Height;
  } kinds[] = {
      {"gray", 201, 151},   // odd-sized frame chunks, unpadded rows
      {"bgr24", 203, 150},  // rows padded to 4 bytes, stored top row first
  };
  // The third disk is too near the left edge for a centre; the second and
  // fourth crops reach past the frame.
  const TDisk disks[] = {{100.3, 75.6}, {45.5, 80.2}, {25, 75}, {155.7, 105.1}};
  const int radius = 60, threshold = 30;

  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.PixelFormat);
    const bool colour = std::string(kind.PixelFormat) == "bgr24";
    TempDir dir;
    std::vector<std::uint8_t> raw;
    for (const TDisk& disk : disks) {
      const auto frame = RawFrame(disk, kind.Width, kind.Height, colour);
      raw.insert(raw.end(), frame.begin(), frame.end());
    }
    WriteAllBytes(dir.File("frames.raw"), raw);
    const std::string size = std::to_string(kind.Width) + "x" + std::to_string(kind.Height);
    const std::string avi = dir.File("planet.avi");
    // Raw input has no header, so pixel format, size and rate must be given before the input name.
    // The option -nostdin keeps ffmpeg from reading the test's own input.
    const ProcessResult written =
        RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                    kind.PixelFormat, "-s", size, "-r", "10", "-i", dir.File("frames.raw"), "-c:v",
                    "rawvideo", "-pix_fmt", kind.PixelFormat, avi});
    ASSERT_EQ(written.ExitCode, 0) << written.Stderr;
    // The reference decode bypasses the project's reader. It is BGR for the grey video too, since
    // a crop has three channels in either case.
    const ProcessResult decoded = RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", avi,
                                              "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Stderr;
    const std::size_t frameBytes = std::size_t{3} * kind.Width * kind.Height;
    // The frames are cut out of this output by offset below, so its size has to be right first.
    ASSERT_EQ(decoded.Stdout.size(), std::size(disks) * frameBytes);

    TTinyAvi reader;
    ASSERT_TRUE(reader.Open(avi)) << reader.LastError();
    ASSERT_EQ(reader.FrameCount(), std::size(disks));
    TRecordingFrameSink sink;
    TFrameCropper cropper(sink);
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(std::size(disks)); ++n)
      cropper.ProcessFrame(reader, radius, threshold, 1.0f, n, true);

    // Counts crops separately from frames, because the frame without a centre leaves no entry in
    // the sink: frame 3 is crop 2.
    std::size_t cropped = 0;
    for (std::size_t n = 0; n < std::size(disks); ++n) {
      SCOPED_TRACE(::testing::Message() << "frame " << n);
      const TBitmap reference =
          BitmapFromBgr(decoded.Stdout, n * frameBytes, kind.Width, kind.Height);
      // This search comes from the project itself, so its result is also held against the known
      // position of the disk further down.
      const TPlanetCentre centre = LocatePlanet(reference, threshold, false);
      EXPECT_EQ(centre.Valid, n != 2);
      if (!centre.Valid) continue;
      // The centroid of a sampled disk lies within a pixel of the disk's
      // centre.
      EXPECT_NEAR(centre.X, disks[n].X, 1.0);
      EXPECT_NEAR(centre.Y, disks[n].Y, 1.0);
      ASSERT_LT(cropped, sink.Crops.size());
      const auto& crop = sink.Crops[cropped++];
      EXPECT_EQ(crop.FrameIndex, static_cast<std::int32_t>(n));
      ASSERT_EQ(crop.Width, 2 * radius);
      ASSERT_EQ(crop.Height, 2 * radius);
      EXPECT_TRUE(crop.Pixels ==
                  ExpectedCrop(reference, RoundHalfEven(centre.X), RoundHalfEven(centre.Y), radius))
          << "crop differs from ffmpeg's decode around (" << centre.X << ", " << centre.Y << ")";
    }
    // Catches surplus crops, which the loop would not notice.
    EXPECT_EQ(cropped, sink.Crops.size());
  }
}

namespace {

// Every pixel distinct enough to show where it came from.
TBitmap MakePatternFrame(int width, int height) {
  TBitmap frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = frame.ScanLine(y) + 3 * x;
      // Values wrap at 256, so the pattern repeats every 256 columns and rows; smaller shifts
      // change at least one of the first two channels.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x * 7 + y * 3);
    }
  return frame;
}

}  // namespace

class CropFrameTest : public ::testing::Test {
 protected:
  // Declared before the cropper, which is built on it and so must be destroyed first.
  TRecordingFrameSink Sink;
  TFrameCropper Cropper{Sink};

  // The crop as the sink saw it last.
  const TRecordingFrameSink::TCrop& LastCrop() {
    // A fatal assertion is not possible in a function that returns a value. Fetch the crop again
    // after another CropFrame, since adding to the sink may invalidate the reference.
    EXPECT_FALSE(Sink.Crops.empty());
    return Sink.Crops.back();
  }
};

// The cases move the square over the frame's edges. At (600, 440) with radius 100 it covers
// columns 540 to 699 and rows 340 to 539, so 60 of each are black. At (0, 0) with radius 1 the
// crop is 2 × 2 and just its lower right pixel lies in the frame.
TEST_F(CropFrameTest, CutsTheSquareAroundTheCentreBlackOutsideTheFrame) {
  const TBitmap frame = MakePatternFrame(640, 480);
  const struct {
    std::string Name;
    std::int32_t Cx, Cy, Radius;
  } cases[] = {
      {"inside", 320, 240, 100},
      {"top left corner: 55 black rows and columns", 45, 45, 100},
      {"bottom right corner", 600, 440, 100},
      {"wider than the frame", 320, 240, 400},
      {"entirely outside", -500, 240, 40},
      {"smallest crop", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Cropper.CropFrame(frame, c.Cx, c.Cy, c.Radius, 1.0f, true, 7);
    const auto& crop = LastCrop();
    ASSERT_EQ(crop.Width, 2 * c.Radius);
    ASSERT_EQ(crop.Height, 2 * c.Radius);
    int mismatches = 0;
    for (int j = 0; j < crop.Height; ++j)
      for (int i = 0; i < crop.Width; ++i) {
        const int sx = c.Cx - c.Radius + i, sy = c.Cy - c.Radius + j;
        const bool inside = sx >= 0 && sx < 640 && sy >= 0 && sy < 480;
        for (int channel = 0; channel < 3; ++channel) {
          const int expected = inside ? frame.ScanLine(sy)[3 * sx + channel] : 0;
          // Counts each differing channel but prints the first five, so a shifted crop does not
          // flood the output.
          if (crop.Pixel(i, j, channel) != expected && ++mismatches <= 5)
            ADD_FAILURE() << "crop (" << i << ", " << j << ") channel " << channel << ": "
                          << int(crop.Pixel(i, j, channel)) << " instead of " << expected;
        }
      }
    EXPECT_EQ(mismatches, 0);
  }
}

// Products are rounded half to even and then limited to 255: 2.5 gives 2, 3.5 gives 4, 127.5 gives
// 128, and 2 × 128 = 256 becomes 255.
TEST_F(CropFrameTest, ScalesEveryChannelByTheLevelsFactorInSinglePrecision) {
  const struct {
    float Levels;
    std::uint8_t Source;
    std::uint8_t Expected;
  } cases[] = {
      {1.00f, 0, 0},
      {1.00f, 1, 1},
      {1.00f, 128, 128},
      {1.00f, 255, 255},
      {2.00f, 5, 10},
      {2.00f, 127, 254},
      {2.00f, 128, 255},
      {2.00f, 255, 255},
      {0.50f, 5, 2},
      {0.50f, 7, 4},
      {0.50f, 1, 0},
      {0.50f, 255, 128},
      {0.00f, 200, 0},
      {5.00f, 51, 255},
      {5.00f, 50, 250},
      // The product rounded to single precision lands on an exact half (1.5, 2.5, 0.5), which
      // then goes to the even neighbour; in double precision it would lie just off the half.
      {0.01f, 150, 2},
      {0.05f, 50, 2},
      {0.10f, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Levels << " × " << int(c.Source));
    const TBitmap frame = MakeFrame(200, 200, {}, c.Source);
    Cropper.CropFrame(frame, 100, 100, 40, c.Levels, true, 0);
    const auto& crop = LastCrop();
    for (int channel = 0; channel < 3; ++channel) {
      // The first and last pixel of the 80 × 80 crop. The square covers columns and rows 60 to 139
      // of the frame, so neither corner is black border.
      EXPECT_EQ(crop.Pixel(0, 0, channel), c.Expected);
      EXPECT_EQ(crop.Pixel(79, 79, channel), c.Expected);
    }
  }
}

TEST_F(CropFrameTest, ScalesTheChannelsIndependently) {
  TBitmap frame = MakeFrame(100, 100, {});
  // With centre (50, 50) and radius 40 this pixel lands at (40, 40) in the crop.
  std::uint8_t* p = frame.ScanLine(50) + 3 * 50;
  p[0] = 10, p[1] = 20, p[2] = 200;
  Cropper.CropFrame(frame, 50, 50, 40, 2.0f, true, 0);
  const auto& crop = LastCrop();
  EXPECT_EQ(crop.Pixel(40, 40, 0), 20);
  EXPECT_EQ(crop.Pixel(40, 40, 1), 40);
  // 2 × 200 is cut off at 255 without pulling the other two channels down in proportion.
  EXPECT_EQ(crop.Pixel(40, 40, 2), 255);
}

TEST_F(CropFrameTest, HandsEveryCropOverWithItsFlagAndIndexThenIdles) {
  const TBitmap frame = MakeFrame(200, 200, {}, 9);
  Cropper.CropFrame(frame, 100, 100, 40, 1.0f, false, 3);
  Cropper.CropFrame(frame, 100, 100, 40, 1.0f, true, 4);
  EXPECT_EQ(Sink.Events,
            (std::vector<std::string>{"crop 3 preview", "idle", "crop 4 write", "idle"}));
}

// The exception reaches the caller, but the sink still gets a crop with its index and flag,
// followed by idle. That crop must be empty and not show the pixels of the one before.
TEST_F(CropFrameTest, HandsOverAnEmptyCropAndIdlesWhenBuildingFails) {
  const TBitmap frame = MakeFrame(200, 200, {}, 9);
  Cropper.CropFrame(frame, 100, 100, 40, 1.0f, true, 1);  // leaves pixels in the reused crop
  Sink.Events.clear();
  // A radius of 40000 means a side of 80000 and about 19 billion bytes. The largest 32-bit radius
  // goes further: doubled, it no longer fits a 32-bit integer, and it has to end in the same
  // exception.
  EXPECT_THROW(Cropper.CropFrame(frame, 100, 100, 40000, 1.0f, true, 2), std::length_error);
  EXPECT_THROW(
      Cropper.CropFrame(frame, 100, 100, std::numeric_limits<std::int32_t>::max(), 1.0f, false, 3),
      std::length_error);
  const TBitmap grey(200, 200, TPixelFormat::pf8bit);
  EXPECT_THROW(Cropper.CropFrame(grey, 100, 100, 40, 1.0f, true, 4), std::invalid_argument);
  EXPECT_EQ(Sink.Events, (std::vector<std::string>{"crop 2 write", "idle", "crop 3 preview", "idle",
                                                   "crop 4 write", "idle"}));
  // Starts at 1 because clearing the events did not clear the crops, and crop 0 is the good one
  // made first.
  for (std::size_t k = 1; k < Sink.Crops.size(); ++k) {
    EXPECT_EQ(Sink.Crops[k].Width, 0);
    EXPECT_EQ(Sink.Crops[k].Height, 0);
  }
}
