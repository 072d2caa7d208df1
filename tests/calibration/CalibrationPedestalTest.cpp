// The pedestal a dark leaves under the calibrated samples: the dark's median rounded to a sample
// value and kept within the sample range, whatever the dark's values around the rounding.
#include <gtest/gtest.h>

#include <vector>

#include "calibration/Calibration.h"

namespace {

TEST(CalibrationPedestal, IsTheDarksMedianRoundedIntoTheSampleRange) {
  struct TRow {
    const char* Name;
    int SampleBytes;
    std::vector<float> Dark;
    unsigned Expected;
  };
  const TRow rows[] = {
      {"rounded to the nearest", 2, {3.4f, 3.6f, 10.2f}, 4},
      {"a half rounded up", 2, {2.5f, 2.5f, 7}, 3},
      {"just under a half", 2, {2.49f, 2.49f, 7}, 2},
      {"an even count: the upper middle", 2, {9, 1, 8, 2}, 8},
      {"below zero", 2, {-5, -1, 3}, 0},
      {"above the largest 12-bit sample", 2, {5000, 4200, 1}, 4095},
      {"above the largest 8-bit sample", 1, {300, 400, 1}, 255},
      {"many alike", 2, {7, 7, 7, 7, 1, 1, 1, 100, 100}, 7},
  };
  for (const TRow& row : rows) {
    TVideoLayout layout;
    layout.Width = static_cast<int>(row.Dark.size());
    layout.Height = 1;
    layout.Samples.SampleBytes = row.SampleBytes;
    layout.Samples.Depth = row.SampleBytes == 1 ? 8 : 12;
    layout.RowStride = static_cast<std::uint64_t>(layout.Width) * row.SampleBytes;
    layout.BytesNeeded = layout.RowStride;
    TMasterFrame dark;
    dark.Width = layout.Width;
    dark.Height = 1;
    dark.Source = "dark";
    dark.Pixels.assign(row.Dark.begin(), row.Dark.end());
    TCalibrationMasters masters;
    masters.Dark = &dark;
    for (const int threads : {1, 3})
      EXPECT_EQ(TCalibration(layout, "capture", masters, {}, threads).Pedestal(), row.Expected)
          << row.Name << ", threads " << threads;
  }
}

}  // namespace
