// The per-frame path: locating the planet and cutting the crop, on bitmaps in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "DiscardingSink.h"
#include "detection/Centring.h"
#include "detection/CentroidSums.h"
#include "run/FrameCropper.h"
#include "sample/SampleVideo.h"

namespace {

// Frame 0 of the sample video: a banded, limb-darkened planet on a noisy field.
TBitmap SampleFrame(int width, int height) {
  TSampleVideoOptions options;
  options.Width = width;
  options.Height = height;
  options.Colour = true;
  TBitmap frame;
  TSampleVideo(options).RenderFrame(0, frame);
  return frame;
}

void BM_LocatePlanet(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const bool threePixel = state.range(2) != 0;
  const TBitmap frame = SampleFrame(width, height);
  for (auto _ : state) {
    TPlanetCentre centre = LocatePlanet(frame, 30, threePixel);
    benchmark::DoNotOptimize(centre);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.RowBytes()) *
                          height);
}
BENCHMARK(BM_LocatePlanet)
    ->ArgNames({"width", "height", "threePixel"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1});

// The centroid sums of a 640 × 480 frame as the batch run finds them: kind 0 sums 8-bit grey rows,
// 1 the cells of an 8-bit mosaic, 2 those of a 12-bit one in 2-byte samples; `narrow` 1 keeps to
// 128-bit vectors. A bright disc on a dark, noisy field.
void BM_CentroidSums(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const auto vectors =
      state.range(1) != 0 ? TCentroidSums::TVectors::Narrow : TCentroidSums::TVectors::Widest;
  const int width = 640, height = 480, bytes = kind == 2 ? 2 : 1;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * bytes);
  std::mt19937 random(1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned level = (std::hypot(x - 320.0, y - 240.0) < 100 ? 200u : 10u) + random() % 16;
      std::uint8_t* p = frame.data() + (static_cast<std::size_t>(y) * width + x) * bytes;
      if (bytes == 1) {
        p[0] = static_cast<std::uint8_t>(level);
      } else {
        p[0] = static_cast<std::uint8_t>(level << 4);
        p[1] = static_cast<std::uint8_t>(level >> 4);
      }
    }
  TFrameView view;
  view.Base = frame.data();
  view.Stride = static_cast<std::ptrdiff_t>(width) * bytes;
  view.Width = width;
  view.Height = height;
  view.PixelBytes = 1;
  const TCellSamples cells{bytes, false, bytes == 1 ? 2 : 6};
  for (auto _ : state) {
    TCentroidSums sums(view, 30, false, vectors);
    for (int y = 0; y + 1 < height; y += 2) {
      if (kind == 0)
        sums.AddRow(view, y);
      else
        sums.AddCells(view.Row(y), view.Row(y + 1), y, cells);
    }
    benchmark::DoNotOptimize(sums.Centre(kind == 0 ? 0.0 : 0.5));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_CentroidSums)->ArgNames({"kind", "narrow"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// Bytes processed are the crop's bytes.
void BM_CropFrame(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  const TBitmap frame = SampleFrame(640, 480);
  TDiscardingSink sink;
  TFrameCropper cropper(sink);
  for (auto _ : state) cropper.CropFrame(frame, 320, 240, radius, 1.5f, true, 0);
  state.SetBytesProcessed(state.iterations() * 12 * std::int64_t{radius} * radius);
}
BENCHMARK(BM_CropFrame)->ArgName("radius")->Arg(40)->Arg(100)->Arg(200);

}  // namespace
