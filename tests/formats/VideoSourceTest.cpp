// Captures through TVideoFile: the depth that 9 to 16-bit samples show, SER times and texts, and
// which captures may be named a Bayer mosaic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/VideoFile.h"
#include "formats/tinyAvi.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"
#include "support/SerBuilder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Hands the video a source that it owns. The default name has no extension, so the content has to
// decide the format.
bool OpenBytes(TVideoFile& video, const TBytes& bytes, const std::string& name = "capture") {
  return video.Open(std::make_unique<MemoryByteSource>(bytes), name);
}

// A 16 × 8 frame whose samples rise from `low` (top left) to `high` (bottom right), in steps of
// `step` (16 for 12-bit samples stored in the high bits).
std::vector<std::uint16_t> Ramp(unsigned low, unsigned high, unsigned step = 1) {
  // 128 samples: i runs from 0 to 127, so the last one is `high` itself when `high` is a multiple
  // of `step`. Dividing and multiplying by `step` rounds down and clears the low bits. `high` must
  // not be below `low`, as the unsigned difference would wrap.
  std::vector<std::uint16_t> samples;
  for (int i = 0; i < 16 * 8; ++i)
    samples.push_back(static_cast<std::uint16_t>((low + (high - low) * i / 127) / step * step));
  return samples;
}

// With 16 declared, the expected depth is the next of 10, 12, 14 or 16 that holds the brightest
// sample: 500 gives 10, 1500 gives 12 and 20000 gives 16. A declared 9 or 12 stands when the
// samples fit in it, black ones included, but samples reaching 65520 make it 16.
TEST(SampleDepth, IsTheDepthTheDataShowsWhateverTheHeaderDeclares) {
  struct TCase {
    const char* Name;
    int Declared;
    std::vector<std::uint16_t> Samples;
    int Depth;
  };
  const TCase cases[] = {
      {"16-bit samples", 16, Ramp(100, 65000), 16},
      {"12 bits in the high bits, 16 declared", 16, Ramp(1600, 65520, 16), 16},
      {"12 bits in the high bits, 12 declared", 12, Ramp(1600, 65520, 16), 16},
      {"12 bits in the low bits, 16 declared", 16, Ramp(100, 4095), 12},
      {"12 bits in the low bits, 12 declared", 12, Ramp(100, 4095), 12},
      {"a dim 12-bit capture, 16 declared", 16, Ramp(100, 1500), 12},
      {"a dim 12-bit capture, 12 declared", 12, Ramp(100, 1500), 12},
      {"a dim 16-bit capture", 16, Ramp(100, 20000), 16},
      {"10 bits, 16 declared", 16, Ramp(10, 1023), 10},
      {"14 bits, 16 declared", 16, Ramp(10, 16383), 14},
      {"9 bits, 9 declared", 9, Ramp(10, 500), 9},
      {"9 bits, 16 declared", 16, Ramp(10, 500), 10},
      {"a black capture", 12, Ramp(0, 0), 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSerFile file;
    file.Width = 16;
    file.Height = 8;
    file.Depth = c.Declared;
    file.Frames = {StoreSamples(c.Samples, 16, false)};
    TVideoFile video;
    ASSERT_TRUE(OpenBytes(video, BuildSer(file))) << video.LastError();
    EXPECT_EQ(video.Layout().Samples.Depth, c.Depth);
    // The 8-bit view never turns the capture black or white: the brightest sample shows in the
    // upper half of the byte range (unless the capture is black).
    TBitmap bitmap;
    ASSERT_TRUE(video.GetFrame(0, bitmap));
    // The ramp's last sample is its brightest and sits in the bottom right pixel. The view shifts
    // it down to eight bits: 1500 at depth 12 gives 1500 >> 4 = 93.
    const unsigned brightest = c.Samples.back() >> (c.Depth - 8);
    EXPECT_EQ(bitmap.ScanLine(7)[3 * 15], std::min(brightest, 255u));
    if (c.Samples.back() > 0) {
      // A depth at most one bit more than the sample needs leaves at least 64 after the shift. The
      // lowest in the table is 20000 at depth 16, which gives 78.
      EXPECT_GE(brightest, 64u);
      EXPECT_LE(brightest, 255u);
    }
  }
}

TEST(SampleDepth, IsMeasuredOnFramesSpreadOverTheCaptureAndInAviFiles) {
  // Dark frames and one bright one at the end: the last frame is among those looked at.
  TSerFile ser;
  ser.Width = 16;
  ser.Height = 8;
  ser.Depth = 16;
  // The first 29 frames reach 300, which alone would pass for 10 bits. The 4000 in frame 29 needs
  // 12, so a look at the opening frames would give the wrong depth.
  for (int f = 0; f < 30; ++f)
    ser.Frames.push_back(StoreSamples(Ramp(10, f == 29 ? 4000 : 300), 16, false));
  TVideoFile video;
  ASSERT_TRUE(OpenBytes(video, BuildSer(ser))) << video.LastError();
  EXPECT_EQ(video.Layout().Samples.Depth, 12);

  // A 16-bit grey AVI ("Y16 ") holding 12-bit samples in the low bits.
  TAviFile avi;
  avi.Streams[0].Handler = avi.Streams[0].Compression = "Y16 ";
  avi.Streams[0].BitCount = 16;
  avi.Streams[0].Width = 16;
  avi.Streams[0].Height = 8;
  avi.Frames = {StoreSamples(Ramp(10, 4095), 16, false)};
  // Opened on the object that still holds the SER file, so the depth also has to be measured anew.
  ASSERT_TRUE(OpenBytes(video, BuildAvi(avi).Bytes)) << video.LastError();
  EXPECT_EQ(video.Layout().Samples.Depth, 12);
  TBitmap bitmap;
  ASSERT_TRUE(video.GetFrame(0, bitmap));
  // 4095 >> 4 is 255, full white. Taken as 16 bits deep, the same sample would show as 15, nearly
  // black.
  EXPECT_EQ(bitmap.ScanLine(7)[3 * 15], 4095 >> 4);
}

TEST(SerReader, TimesAndTextsAreThoseOfTheFile) {
  TSerFile file;
  file.Frames = {TBytes(8, 1), TBytes(8, 2), TBytes(8, 3)};
  file.Observer = "Jean-Luc Dauvergne, Pic du Midi observatory, France";  // past 40 bytes
  file.Instrument = "ASI462MC";
  file.Telescope = "C14";
  // SER times count steps of 100 ns. The two dates lie 36000000000 steps apart, which is one hour,
  // so mixing up local time and UTC would show. The frame times below are 10 ms apart.
  file.DateTime = 638400000000000000;
  file.DateTimeUtc = 638399964000000000;
  file.Trailer = true;
  file.Times = {638399964000000000, 638399964000100000, 638399964000200000};

  struct TCase {
    const char* Name;
    std::function<void(TSerFile&)> Change;
    std::vector<std::int64_t> Times;
    bool CutLastByte = false;
  };
  const std::vector<std::int64_t> none;
  // With a count of 0 or 4 the reader has to go by the file's length. Three frames and three times
  // of 8 bytes each make 48 bytes, which would also fit six frames without times; the three times
  // are expected. The crashed capture leaves 24 bytes, three frames and nothing more.
  const TCase cases[] = {
      {"whole file", [](TSerFile&) {}, file.Times},
      {"trailer cut short", [](TSerFile&) {}, none, true},
      {"no trailer", [](TSerFile& f) { f.Trailer = false; }, none},
      {"count 0, frames and times filling the file", [](TSerFile& f) { f.FrameCount = 0; },
       file.Times},
      {"a header count past the frames and times", [](TSerFile& f) { f.FrameCount = 4; },
       file.Times},
      {"a crashed capture: count 0, no trailer",
       [](TSerFile& f) {
         f.FrameCount = 0;
         f.Trailer = false;
       },
       none},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Changes a copy, so that one case does not carry over into the next.
    TSerFile changed = file;
    c.Change(changed);
    TBytes bytes = BuildSer(changed);
    // The trailer holds 8 bytes per frame. One byte short, all the times are dropped, not just the
    // last, while the frames still open.
    if (c.CutLastByte) bytes.pop_back();
    TVideoFile video;
    ASSERT_TRUE(OpenBytes(video, bytes)) << video.LastError();
    EXPECT_EQ(video.Times(), c.Times);
    // The header's field holds 40 bytes, so the text comes back cut there. Texts and dates stand
    // in the header and are expected in every case, whatever happened to the trailer.
    EXPECT_EQ(video.Texts().Observer, file.Observer.substr(0, 40));
    EXPECT_EQ(video.Texts().Instrument, "ASI462MC");
    EXPECT_EQ(video.Texts().Telescope, "C14");
    EXPECT_EQ(video.Texts().DateTime, file.DateTime);
    EXPECT_EQ(video.Texts().DateTimeUtc, file.DateTimeUtc);
  }

  // An AVI file opens with the same interface but gives no times, an empty observer and a UTC date
  // of 0.
  TAviFile avi;
  avi.Frames = {TBytes(8, 1)};
  TVideoFile video;
  ASSERT_TRUE(OpenBytes(video, BuildAvi(avi).Bytes));
  EXPECT_THAT(video.Times(), IsEmpty());
  EXPECT_EQ(video.Texts().Observer, "");
  EXPECT_EQ(video.Texts().DateTimeUtc, 0);
}

TEST(VideoFile, ABayerPatternCanBeNamedForGreyCapturesOnly) {
  TAviFile grey;
  grey.Frames = {TBytes(8, 1)};
  // Both variants start from the grey movie. Eight pixels of 24 bits need 24 bytes a frame; the
  // palette movie keeps its 8-byte frames, and the 256 colours added behind its format are what
  // make it colour.
  TAviFile colour = grey;
  colour.Streams[0].Handler = "DIB ";
  colour.Streams[0].Compression = "";
  colour.Streams[0].BitCount = 24;
  colour.Frames = {TBytes(24, 1)};
  TAviFile palette = grey;
  palette.Streams[0].Handler = "DIB ";
  palette.Streams[0].Compression = "";
  palette.Streams[0].FormatExtra = PaletteBytes(256);
  TSerFile mono16, rgb, bayer;
  // The same eight pixels in two bytes each, so 16 bytes a frame.
  mono16.Depth = 16;
  mono16.Frames = {TBytes(16, 1)};
  rgb.ColorId = 100;
  rgb.Frames = {TBytes(24, 1)};
  bayer.ColorId = 11;  // BGGR
  bayer.Frames = {TBytes(8, 1)};

  struct TCase {
    const char* Name;
    TBytes Bytes;
    TBayerPattern FromFile;
    const char* Refusal;  // null: taken
  };
  const TCase cases[] = {
      {"8-bit grey AVI", BuildAvi(grey).Bytes, TBayerPattern::None, nullptr},
      {"16-bit mono SER", BuildSer(mono16), TBayerPattern::None, nullptr},
      {"SER mosaic: the user's pattern wins", BuildSer(bayer), TBayerPattern::BGGR, nullptr},
      {"24-bit AVI", BuildAvi(colour).Bytes, TBayerPattern::None, "24-bit colour"},
      {"palette AVI", BuildAvi(palette).Bytes, TBayerPattern::None, "8-bit palette colour"},
      {"RGB SER", BuildSer(rgb), TBayerPattern::None, "24-bit colour"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVideoFile video;
    ASSERT_TRUE(OpenBytes(video, c.Bytes)) << video.LastError();
    EXPECT_EQ(video.Layout().Samples.Pattern, c.FromFile);
    // GRBG differs from the BGGR in the mosaic file, so the result tells the named pattern from
    // the file's own. An empty string means it was taken, otherwise the text gives the reason.
    const std::string problem = video.SetBayerPattern(TBayerPattern::GRBG);
    if (c.Refusal) {
      EXPECT_THAT(problem, HasSubstr(c.Refusal));
      EXPECT_NE(video.Layout().Samples.Kind, TSampleKind::Bayer);
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(video.Layout().Samples.Kind, TSampleKind::Bayer);
      EXPECT_EQ(video.Layout().Samples.Pattern, TBayerPattern::GRBG);
      // Naming None takes the user's choice back and does not erase the file's own: the mosaic SER
      // returns to BGGR, the grey captures to no pattern.
      EXPECT_EQ(video.SetBayerPattern(TBayerPattern::None), "");
      EXPECT_EQ(video.Layout().Samples.Pattern, c.FromFile);
    }
  }
}

TEST(VideoFile, TheContentPicksTheReaderAndEachReaderRefusesTheOtherFormat) {
  TSerFile ser;
  ser.Frames = {TBytes(8, 5)};
  TAviFile avi;
  avi.Frames = {TBytes(8, 6), TBytes(8, 7)};
  TVideoFile video;
  TBitmap bitmap;
  // The names contradict the contents on purpose. The frame counts, 1 for the SER file and 2 for
  // the AVI, show which of them was read.
  ASSERT_TRUE(OpenBytes(video, BuildSer(ser), "named.avi")) << video.LastError();
  EXPECT_EQ(video.FrameCount(), 1u);
  ASSERT_TRUE(OpenBytes(video, BuildAvi(avi).Bytes, "named.ser")) << video.LastError();
  EXPECT_EQ(video.FrameCount(), 2u);
  // A hundred zero bytes are neither format. The failed Open also ends the movie opened before it,
  // so the name is gone and GetFrame puts its own error in place of the one from Open.
  EXPECT_FALSE(OpenBytes(video, TBytes(100, 0)));
  EXPECT_EQ(video.OpenFileName(), "");
  EXPECT_FALSE(video.LastError().empty());
  EXPECT_FALSE(video.GetFrame(0, bitmap));
  EXPECT_EQ(video.LastError(), "no video is open");

  // Used directly, without TVideoFile choosing between them, each reader has to recognise the
  // other's file as not its own and say so.
  TTinyAvi aviReader;
  EXPECT_FALSE(aviReader.Open(std::make_unique<MemoryByteSource>(BuildSer(ser)), "x.ser"));
  EXPECT_THAT(aviReader.LastError(), HasSubstr("SER"));
  TSerReader serReader;
  EXPECT_FALSE(serReader.Open(std::make_unique<MemoryByteSource>(BuildAvi(avi).Bytes), "x.avi"));
  EXPECT_THAT(serReader.LastError(), HasSubstr("not a SER file"));
}

}  // namespace
