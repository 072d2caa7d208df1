// SER output of the batch run: for every kind of input, each output frame is exactly the square of
// the input's samples at full depth (found in the input pixel for pixel, black outside the frame),
// a mosaic's square starts on an even column and row, the header describes the samples, and a SER
// input's texts and the times of the kept frames go along.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "formats/FourCC.h"
#include "formats/SerFormat.h"
#include "formats/SerReader.h"
#include "platform/ByteFile.h"
#include "platform/ByteSource.h"
#include "run/CropSession.h"
#include "support/RecordingRunView.h"
#include "support/RiffBuilder.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::ElementsAreArray;

namespace {

// Rows of 100 one-byte samples or 300 bytes of colour are multiples of four, as DIB rows must be,
// so the AVI frames need no padding.
constexpr int Width = 100, Height = 96, Frames = 6, LostFrame = 3;
// RadiusPosition is what the run view is given, while Radius and Side are the square expected from
// it, 32 pixels to each side of the centre. The three have to change together.
constexpr int RadiusPosition = 8, Radius = 32, Side = 64;
constexpr std::int64_t FirstTime = 638400000000000000;  // 2024, in 100 ns ticks

// The planet drifts by fractions of a pixel; frame LostFrame has none (a cloud).
void PlanetAt(int f, double& x, double& y) {
  // The centre moves from (46, 45) in frame 0 to (54.5, 51.5) in frame 5, so a square of 64 around
  // it stays within the 100 by 96 frame throughout.
  x = 46 + 1.7 * f;
  y = 45 + 1.3 * f;
}

// The 8-bit view of a sample: a textured disc well above the threshold on a faint sky.
unsigned View(int f, int x, int y, int plane) {
  // The disc holds values from 120 to 219 and the sky from 3 to 12. One column to the right
  // changes the disc by 7 (modulo 100) and the sky by 1, so a square cut a little off does not
  // match. The frame number enters the disc alone, which also tells neighbouring frames apart.
  double cx, cy;
  PlanetAt(f, cx, cy);
  if (f != LostFrame && std::hypot(x - cx, y - cy) <= 12)
    return 120 + static_cast<unsigned>(x * 7 + y * 3 + plane * 40 + f) % 100;
  return 3 + static_cast<unsigned>(x + 2 * y + plane) % 10;
}

// Chooses the builder and stream settings in Capture, and the row order in StoredFrame.
enum class TContainer { Ser, Y800Avi, Y16Avi, Dib24Avi, PaletteAvi };

// One input and what is expected of its output. Stored gives the samples written into the capture
// and Output derives the expected ones from them, so both sides rest on the same View. The
// output's colour id and depth are spelled out instead of derived, to check the run's own choice.
struct TCase {
  const char* Name;
  TContainer Container;
  std::int32_t ColorId = SerColorMono;        // of a SER input
  int Declared = 8;                           // its PixelDepth
  int Bits = 8;                               // the bits the data spans
  bool HighBits = false;                      // the data in the top bits of 16
  bool BigEndian = false;                     // 2-byte samples stored big-endian
  TBayerPattern Named = TBayerPattern::None;  // --bayer
  float Levels = 1;
  std::int32_t OutColorId = SerColorMono;
  int OutDepth = 8;

  // A mosaic counts as one plane, since each photosite holds a single sample. The output is
  // expected to have as many planes as this, except that its palette indices have become grey
  // values.
  int Planes() const {
    return Container == TContainer::Dib24Avi || ColorId == SerColorRgb || ColorId == SerColorBgr
               ? 3
               : 1;
  }
  // A named pattern goes before the SER colour id, which lets an AVI, with no such id, be a
  // mosaic.
  TBayerPattern Pattern() const {
    return Named != TBayerPattern::None ? Named : BayerPatternForSerColorId(ColorId);
  }
  // The sample stored for plane `plane` of pixel (x, y): the view with sensor noise below it, where
  // the data's bits put it. A mosaic's photosites show the colour of their site.
  unsigned Stored(int f, int x, int y, int plane) const {
    // The pattern's name is read as a 2 by 2 tile, row by row. For RGGB, pixel (1, 0) takes letter
    // 1, G, hence plane 1, and pixel (1, 1) takes letter 3, B, hence plane 2.
    if (Pattern() != TBayerPattern::None)
      plane = std::string("RGB").find(BayerPatternName(Pattern())[2 * (y % 2) + x % 2]);
    const unsigned view = View(f, x, y, plane);
    if (Bits == 8) return view;
    // The noise is masked to the bits below the view and cannot carry into it. With 12 bits, view
    // 120 and noise 5 give 120 * 16 + 5 = 1925, and in the high bits 1925 * 16 = 30800.
    const unsigned below =
        static_cast<unsigned>(x * 37 + y * 11 + plane * 5 + f) & ((1u << (Bits - 8)) - 1);
    const unsigned sample = view << (Bits - 8) | below;
    return HighBits ? sample << (16 - Bits) : sample;
  }
  // What the output holds for it: the sample with the levels applied at the output's depth; for a
  // palette, the green of its entry.
  unsigned Output(int f, int x, int y, int plane) const {
    unsigned sample = Stored(f, x, y, plane);
    if (Container == TContainer::PaletteAvi) sample = PaletteGreen(sample);
    // Without levels the sample must come through exactly, so no float arithmetic touches it.
    if (Levels == 1) return sample;
    const float scaled = static_cast<float>(sample) * Levels;
    const float largest = static_cast<float>((1u << OutDepth) - 1);
    // Values above the depth's maximum are clipped, and ties round to even in the default rounding
    // mode: at 8 bits and 0.5, sample 5 gives 2.5 and then 2, while at 16 bits and 1.5, sample
    // 50000 gives 75000 and then 65535.
    return static_cast<unsigned>(scaled > largest ? largest : std::nearbyint(scaled));
  }
  // Differs from the index for all values View gives, so indices copied without the palette would
  // be noticed. The disc becomes 70 to 119 and the sky 11 to 16, still far apart.
  static unsigned PaletteGreen(unsigned index) { return index / 2 + 10; }
};

TBytes StoredFrame(const TCase& c, int f) {
  std::vector<std::uint16_t> samples;
  // These two containers store the last row first: stored row 0 holds picture row 95.
  const bool bottomUp =
      c.Container == TContainer::Dib24Avi || c.Container == TContainer::PaletteAvi;
  for (int stored = 0; stored < Height; ++stored)
    for (int x = 0; x < Width; ++x)
      for (int plane = 0; plane < c.Planes(); ++plane)
        samples.push_back(static_cast<std::uint16_t>(
            c.Stored(f, x, bottomUp ? Height - 1 - stored : stored, plane)));
  return StoreSamples(samples, c.Container == TContainer::Y16Avi ? 16 : c.Declared, c.BigEndian);
}

TBytes Capture(const TCase& c) {
  if (c.Container == TContainer::Ser) {
    TSerFile file;
    file.ColorId = c.ColorId;
    file.Width = Width;
    file.Height = Height;
    file.Depth = c.Declared;
    // The flag runs against its name: 1 goes with big-endian samples and 0 with little-endian
    // ones.
    file.LittleEndianFlag = c.BigEndian ? 1 : 0;
    file.Observer = "Damian";
    file.Instrument = "ASI290MM";
    file.Telescope = "C11 at f/20";
    // One hour ahead of the UTC time, so that mixing up the two fields would show.
    file.DateTime = FirstTime + 36000000000;
    file.DateTimeUtc = FirstTime;
    file.Trailer = true;
    for (int f = 0; f < Frames; ++f) {
      file.Frames.push_back(StoredFrame(c, f));
      // Frames are a tenth of a second apart, which gives each its own time.
      file.Times.push_back(FirstTime + f * 1000000);
    }
    return BuildSer(file);
  }
  TAviFile file;
  TAviStream& stream = file.Streams[0];
  stream.Width = Width;
  stream.Height = Height;
  switch (c.Container) {
    case TContainer::Y16Avi:
      stream.Handler = stream.Compression = "Y16 ";
      stream.BitCount = 16;
      break;
    case TContainer::Dib24Avi:
      stream.Handler = "DIB ";
      stream.Compression = "";
      stream.BitCount = 24;
      break;
    case TContainer::PaletteAvi:
      stream.Handler = "DIB ";
      stream.Compression = "";
      // Each entry is blue, green, red and a reserved byte. The three colours follow different
      // formulas, so taking the grey from blue or red would not give the expected picture.
      for (unsigned i = 0; i < 256; ++i)
        for (unsigned b : {255 - i, TCase::PaletteGreen(i), i / 3, 0u})
          stream.FormatExtra.push_back(static_cast<std::uint8_t>(b));
      break;
    default:
      // Y800 keeps the stream settings the builder starts with.
      break;
  }
  for (int f = 0; f < Frames; ++f) file.Frames.push_back(StoredFrame(c, f));
  return BuildAvi(file).Bytes;
}

// Where in input frame `f` output frame `out` was cut (its top-left pixel), searched near the
// planet; false when no square there matches it sample for sample.
bool FindSquare(const TCase& c, int f, const std::vector<unsigned>& out, int& left, int& top) {
  double cx, cy;
  PlanetAt(f, cx, cy);
  const int planes = c.Planes();
  // Seven by seven positions around the rounded true centre leave room for the run's own centroid
  // and for the shift to an even corner. In frame 1 the centre (47.7, 46.3) makes (16, 14) the
  // middle of the search.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      left = static_cast<int>(std::lround(cx)) - Radius + dx;
      top = static_cast<int>(std::lround(cy)) - Radius + dy;
      // Sits in all three loop conditions, so the first differing sample ends the comparison.
      bool same = true;
      for (int j = 0; j < Side && same; ++j)
        for (int i = 0; i < Side && same; ++i)
          for (int p = 0; p < planes && same; ++p) {
            const int x = left + i, y = top + j;
            const bool inside = x >= 0 && x < Width && y >= 0 && y < Height;
            same = out[(static_cast<std::size_t>(j) * Side + i) * planes + p] ==
                   (inside ? c.Output(f, x, y, p) : 0u);
          }
      if (same) return true;
    }
  // The corner now holds the last position tried, so callers may use it only after true.
  return false;
}

// Fields left out at the end take TCase's defaults. The expected depth follows where the data
// lies: 12 bits in the low bits give 12, even in a Y16 AVI, but 12 bits at the top of 16 give 16.
const TCase Cases[] = {
    {"SER mono 8", TContainer::Ser},
    {"SER mono 8, levels 0.5", TContainer::Ser, 0, 8, 8, false, false, {}, 0.5f},
    {"SER mono 12 in the low bits", TContainer::Ser, 0, 12, 12, false, false, {}, 1, 0, 12},
    {"SER mono 12 in the high bits, 16 declared",
     TContainer::Ser,
     0,
     16,
     12,
     true,
     false,
     {},
     1,
     0,
     16},
    {"SER mono 16, stored big-endian", TContainer::Ser, 0, 16, 16, false, true, {}, 1, 0, 16},
    {"SER mono 16, levels 1.5", TContainer::Ser, 0, 16, 16, false, false, {}, 1.5f, 0, 16},
    {"SER RGB 8", TContainer::Ser, SerColorRgb, 8, 8, false, false, {}, 1, SerColorRgb, 8},
    {"SER BGR 14", TContainer::Ser, SerColorBgr, 14, 14, false, false, {}, 1, SerColorBgr, 14},
    {"SER Bayer RGGB 16",
     TContainer::Ser,
     SerColorRggb,
     16,
     16,
     false,
     false,
     {},
     1,
     SerColorRggb,
     16},
    {"SER Bayer GRBG 12",
     TContainer::Ser,
     SerColorGrbg,
     12,
     12,
     false,
     false,
     {},
     1,
     SerColorGrbg,
     12},
    {"SER Bayer GBRG 8", TContainer::Ser, SerColorGbrg, 8, 8, false, false, {}, 1, SerColorGbrg, 8},
    {"SER Bayer BGGR 12 in the high bits, levels 1.5",
     TContainer::Ser,
     SerColorBggr,
     16,
     12,
     true,
     false,
     {},
     1.5f,
     SerColorBggr,
     16},
    {"Y800 AVI named GBRG", TContainer::Y800Avi, 0, 8, 8, false, false, TBayerPattern::GBRG, 1,
     SerColorGbrg, 8},
    {"Y16 AVI, 12 bits in the low bits", TContainer::Y16Avi, 0, 16, 12, false, false, {}, 1, 0, 12},
    {"24-bit AVI", TContainer::Dib24Avi, 0, 8, 8, false, false, {}, 1, SerColorBgr, 8},
    {"8-bit palette AVI: mono", TContainer::PaletteAvi},
};

TEST(SerOutput, EveryFrameIsTheSquareOfTheInputsSamplesWithItsTimesAndTexts) {
  TempDir dir;
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    const bool ser = c.Container == TContainer::Ser;
    // The cases reuse these names and thus one output name, so each run has to replace the output
    // of the case before.
    const std::string source = dir.File(ser ? "capture.ser" : "capture.avi");
    WriteAllBytes(source, Capture(c));
    RecordingRunView view;
    view.Files = {source};
    view.Radius = RadiusPosition;
    // The view takes levels in percent: 1.5 becomes 150.
    view.Levels = static_cast<int>(std::lround(c.Levels * 100));
    view.Ser = true;
    TCropSession session(view);
    session.Jobs = 3;
    session.BayerPattern = c.Named;
    session.Button1Click();
    // Ends the test on failure, since everything below reads the output of this run.
    ASSERT_EQ(session.LastRun().Done, 1) << ::testing::PrintToString(view.Log);
    EXPECT_EQ(view.Log[1], source + "   Saving new SER 1/1...");

    const std::string output = dir.File("capture_vorlisk.ser");
    const TBytes bytes = ReadAllBytes(output);
    ASSERT_GT(bytes.size(), SerHeaderSize);
    EXPECT_EQ(static_cast<std::int32_t>(ReadLE32(&bytes[ser_field::ColorId])), c.OutColorId);
    EXPECT_EQ(ReadLE32(&bytes[ser_field::LittleEndian]), 0u);
    EXPECT_EQ(ReadLE32(&bytes[ser_field::Width]), static_cast<std::uint32_t>(Side));
    EXPECT_EQ(ReadLE32(&bytes[ser_field::Height]), static_cast<std::uint32_t>(Side));
    EXPECT_EQ(static_cast<int>(ReadLE32(&bytes[ser_field::PixelDepth])), c.OutDepth);
    // The frame without a planet is left out, so five of the six remain.
    EXPECT_EQ(ReadLE32(&bytes[ser_field::FrameCount]), static_cast<std::uint32_t>(Frames - 1));

    // Becomes 0, 1, 2, 4, 5: output frame 3 must show input frame 4 and carry its time.
    std::vector<int> kept;
    std::vector<std::int64_t> keptTimes;
    for (int f = 0; f < Frames; ++f)
      if (f != LostFrame) {
        kept.push_back(f);
        keptTimes.push_back(FirstTime + f * 1000000);
      }
    // Any depth above 8 takes two bytes, so a 14-bit BGR frame has 64 * 64 * 3 * 2 = 24576 bytes.
    const std::size_t sampleBytes = c.OutDepth > 8 ? 2 : 1;
    const std::size_t frameBytes =
        static_cast<std::size_t>(Side) * Side * static_cast<std::size_t>(c.Planes()) * sampleBytes;
    TSerReader reader;
    ASSERT_TRUE(reader.Open(output)) << reader.LastError();
    ASSERT_EQ(reader.FrameCount(), kept.size());
    if (ser) {
      EXPECT_THAT(reader.Times(), ElementsAreArray(keptTimes));
      EXPECT_EQ(reader.Texts().Observer, "Damian");
      EXPECT_EQ(reader.Texts().Instrument, "ASI290MM");
      EXPECT_EQ(reader.Texts().Telescope, "C11 at f/20");
      EXPECT_EQ(reader.Texts().DateTime, FirstTime + 36000000000);
      EXPECT_EQ(reader.Texts().DateTimeUtc, FirstTime);
    } else {
      // An AVI holds no times: no trailer, no texts.
      EXPECT_EQ(bytes.size(), SerHeaderSize + kept.size() * frameBytes);
      EXPECT_EQ(reader.Texts().Observer, "");
      EXPECT_EQ(reader.Texts().DateTimeUtc, 0);
    }

    TBytes frame(frameBytes);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      ASSERT_TRUE(reader.ReadFrameBytes(static_cast<std::int32_t>(k), 0, frameBytes, frame.data()));
      std::vector<unsigned> samples;
      // Read as little-endian whatever the input's byte order, in line with the header flag
      // checked above.
      for (std::size_t at = 0; at < frameBytes; at += sampleBytes)
        samples.push_back(sampleBytes == 1 ? frame[at] : ReadLE16(&frame[at]));
      int left = 0, top = 0;
      ASSERT_TRUE(FindSquare(c, kept[k], samples, left, top)) << "output frame " << k;
      // An even corner keeps the tile's phase. From an odd column, RGGB data would begin as GRBG
      // and the recorded colour id would be wrong.
      if (c.Pattern() != TBayerPattern::None) {
        EXPECT_EQ(left % 2, 0) << "output frame " << k;
        EXPECT_EQ(top % 2, 0) << "output frame " << k;
      }
    }
  }
}

TEST(SerOutput, AFailedOrStoppedRunLeavesNoFile) {
  TempDir dir;
  const TCase c{"SER mono 16", TContainer::Ser, 0, 16, 16};
  const std::string source = dir.File("capture.ser");
  WriteAllBytes(source, Capture(c));
  RecordingRunView view;
  view.Files = {source};
  view.Radius = RadiusPosition;
  view.Ser = true;
  TCropSession session(view);
  // Asks for the stop from inside the run, once frames have been processed, so there is work to
  // discard.
  view.OnProcessMessages = [&] {
    if (view.FrameProgress == 2) session.RequestStop();
  };
  session.Button1Click();
  EXPECT_EQ(session.LastRun().Failed, 1);
  EXPECT_THAT(view.Log.back(), ::testing::HasSubstr("Failed 1/1: Stopped on request"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  // The whole folder is compared, so an unfinished file under a temporary name would fail here
  // too.
  EXPECT_THAT(names, ::testing::ElementsAre("capture.ser"));
}

// A mosaic read as mono: the samples go out as they lie, recorded as mono, and the square follows
// the plain centroid to any column and row instead of keeping the pattern's phase.
TEST(SerOutput, AMosaicReadAsMonoIsCutAsPlainGrey) {
  TempDir dir;
  // Keeps its RGGB id, so the expected samples are still laid out by colour site; only the session
  // is told to ignore the pattern.
  const TCase c{"SER Bayer RGGB 8 read as mono", TContainer::Ser, SerColorRggb};
  const std::string source = dir.File("capture.ser");
  WriteAllBytes(source, Capture(c));
  RecordingRunView view;
  view.Files = {source};
  view.Radius = RadiusPosition;
  view.Ser = true;
  TCropSession session(view);
  session.MosaicAsMono = true;
  session.Button1Click();
  ASSERT_EQ(session.LastRun().Done, 1) << ::testing::PrintToString(view.Log);

  const std::string output = dir.File("capture_vorlisk.ser");
  const TBytes bytes = ReadAllBytes(output);
  ASSERT_GT(bytes.size(), SerHeaderSize);
  EXPECT_EQ(static_cast<std::int32_t>(ReadLE32(&bytes[ser_field::ColorId])), SerColorMono);
  TSerReader reader;
  ASSERT_TRUE(reader.Open(output)) << reader.LastError();
  const std::size_t frameBytes = static_cast<std::size_t>(Side) * Side;
  TBytes frame(frameBytes);
  int oddCorners = 0;
  int k = 0;
  for (int f = 0; f < Frames; ++f) {
    if (f == LostFrame) continue;
    // The output index advances for kept frames only, so it falls one behind the input's after the
    // lost frame.
    ASSERT_TRUE(reader.ReadFrameBytes(k++, 0, frameBytes, frame.data()));
    const std::vector<unsigned> samples(frame.begin(), frame.end());
    int left = 0, top = 0;
    ASSERT_TRUE(FindSquare(c, f, samples, left, top)) << "frame " << f;
    if (left % 2 != 0 || top % 2 != 0) ++oddCorners;
  }
  // One odd corner is enough to show that the phase is not kept. The true centre of frame 0, for
  // example, puts the corner at column 14, row 13.
  EXPECT_GT(oddCorners, 0);
}

}  // namespace
