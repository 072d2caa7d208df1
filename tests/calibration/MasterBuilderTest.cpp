// Masters combined pixel by pixel: outliers left out of the mean, the same master whatever the
// threads it is made on, picture rows in order whichever way the capture stores them, and clear
// refusals of captures that cannot make one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calibration/CalibrationError.h"
#include "calibration/MasterBuilder.h"
#include "calibration/MemoryCapture.h"
#include "calibration/SampleRows.h"

using ::testing::HasSubstr;

namespace {

TEST(MasterBuilder, EachPixelIsTheMeanOfItsSamplesWithoutOutliers) {
  struct TRow {
    const char* Name;
    std::vector<std::uint16_t> Samples;  // one pixel's, frame by frame
    float Expected;
  };
  const TRow rows[] = {
      {"one frame", {42}, 42},
      {"two frames: too few to tell an outlier", {100, 300}, 200},
      {"all equal", {777, 777, 777, 777, 777}, 777},
      {"a cosmic ray in one of ten",
       {1000, 1002, 998, 1001, 999, 1000, 1003, 997, 1000, 60000},
       1000},
      {"a satellite in two of twelve",
       {500, 510, 490, 505, 495, 500, 502, 498, 9000, 501, 499, 9100},
       500},
      {"a dark frame among bright ones", {4000, 4010, 3990, 4005, 3995, 4000, 4002, 3998, 0}, 4000},
  };
  for (const TRow& row : rows) {
    float out = -1;
    CombineSamples(row.Samples.data(), row.Samples.size(), 1, 3, &out);
    EXPECT_NEAR(out, row.Expected, 0.5f) << row.Name;
  }
}

TEST(MasterBuilder, ManyPixelsAtOnceGiveWhatEachGivesAlone) {
  // More pixels than are combined together, so that every stretch of them is looked at; frames
  // enough for the first centre to be the median of only some of them.
  constexpr std::size_t pixels = 2500, frames = 21;
  std::vector<std::uint16_t> samples(pixels * frames);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t p = 0; p < pixels; ++p)
      samples[f * pixels + p] = static_cast<std::uint16_t>(
          (p % 17 == f % 5) ? 60000 : 1000 + 3 * (p % 301) + (p * 7 + f * 13) % 11);
  std::vector<float> together(pixels);
  CombineSamples(samples.data(), frames, pixels, 3, together.data());
  std::vector<std::uint16_t> alone(frames);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t f = 0; f < frames; ++f) alone[f] = samples[f * pixels + p];
    float out = -1;
    CombineSamples(alone.data(), frames, 1, 3, &out);
    ASSERT_FLOAT_EQ(together[p], out) << "pixel " << p;
    ASSERT_LT(together[p], 2000) << "pixel " << p;
  }
}

struct TFixture {
  TVideoLayout Layout;
  std::vector<std::vector<std::uint8_t>> Frames;
  std::vector<std::vector<std::uint16_t>> Pictures;
};

// Frames of a 12-bit mosaic stored bottom up with padding, each pixel's value telling its place.
TFixture BottomUpMosaic(int frames, int height = 7) {
  TFixture f;
  TVideoLayout& l = f.Layout;
  l.Width = 9;
  l.Height = height;
  l.Samples.Kind = TSampleKind::Bayer;
  l.Samples.Pattern = TBayerPattern::GBRG;
  l.Samples.SampleBytes = 2;
  l.Samples.Depth = 12;
  l.BottomUp = true;
  l.RowStride = 2 * 9 + 2;
  l.BytesNeeded = l.RowStride * static_cast<std::uint64_t>(height);
  for (int k = 0; k < frames; ++k) {
    std::vector<std::uint16_t> picture(9 * static_cast<std::size_t>(height));
    for (int p = 0; p < 9 * height; ++p)
      picture[p] = static_cast<std::uint16_t>(100 * (p / 9 % 40) + p % 9 + 10 * k);
    std::vector<std::uint8_t> stored(l.BytesNeeded, 0);
    for (int s = 0; s < height; ++s)
      EncodeRow(l.Samples, picture.data() + PictureRow(l, s) * 9, stored.data() + s * l.RowStride,
                9);
    f.Frames.push_back(std::move(stored));
    f.Pictures.push_back(std::move(picture));
  }
  return f;
}

TEST(MasterBuilder, AnyThreadsGiveTheSameMasterInPictureOrder) {
  // Frames enough that each thread adds several, in sets of a few at once and one left over; more
  // threads than frames; and frames tall enough to be read in several pieces of rows.
  for (const int height : {7, 5000})
    for (const int frames : {3, 11})
      for (const int threads : {1, 3, 16}) {
        const TFixture f = BottomUpMosaic(frames, height);
        TMemoryCapture capture(f.Layout, f.Frames);
        TMasterBuild build;
        build.Threads = threads;
        const TMasterFrame master = BuildMaster(capture, "darks.ser", build);
        EXPECT_EQ(master.Width, 9);
        EXPECT_EQ(master.Height, height);
        EXPECT_EQ(master.Pattern, TBayerPattern::GBRG);
        EXPECT_EQ(master.Frames, static_cast<std::uint32_t>(frames));
        // The frames step by 10 over a pixel's value: their mean is the middle frame's.
        for (std::size_t p = 0; p < master.Pixels.size(); ++p)
          ASSERT_FLOAT_EQ(master.Pixels[p], f.Pictures[frames / 2][p])
              << height << " rows, " << frames << " frames, threads " << threads << ", pixel " << p;
      }
}

TEST(MasterBuilder, UnreadableFramesAreLeftOutAndACaptureWithoutAnyIsRefused) {
  const TFixture f = BottomUpMosaic(3);
  TMemoryCapture someBad(f.Layout, f.Frames, {false, true, true});
  const TMasterFrame master = BuildMaster(someBad, "darks.ser");
  EXPECT_EQ(master.Frames, 1u);
  EXPECT_FLOAT_EQ(master.Pixels[0], f.Pictures[0][0]);
  // A frame cut short, and so a middle one the centres would be taken from.
  TFixture cut = BottomUpMosaic(3);
  cut.Frames[1].resize(cut.Frames[1].size() / 2);
  TMemoryCapture shortFrame(cut.Layout, cut.Frames);
  const TMasterFrame withoutIt = BuildMaster(shortFrame, "darks.ser");
  EXPECT_EQ(withoutIt.Frames, 2u);
  EXPECT_FLOAT_EQ(withoutIt.Pixels[0], (f.Pictures[0][0] + f.Pictures[2][0]) / 2.0f);

  TMemoryCapture allBad(f.Layout, f.Frames, {true, true, true});
  TMemoryCapture empty(f.Layout, {});
  TVideoLayout colour = f.Layout;
  colour.Samples.Kind = TSampleKind::Rgb;
  TMemoryCapture rgb(colour, f.Frames);
  TVideoLayout broken = f.Layout;
  broken.Problem = "the header is cut short";
  TMemoryCapture damaged(broken, f.Frames);
  const std::pair<TMemoryCapture*, const char*> refused[] = {
      {&allBad, "darks.ser has no usable frame"},
      {&empty, "darks.ser has no usable frame"},
      {&rgb, "darks.ser holds colour pixels"},
      {&damaged, "darks.ser cannot be read: the header is cut short"},
  };
  for (const auto& [capture, message] : refused) {
    try {
      BuildMaster(*capture, "darks.ser");
      ADD_FAILURE() << message;
    } catch (const ECalibration& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

}  // namespace
