// The per-frame path: locating the planet and cutting the crop, on bitmaps in memory.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "DiscardingSink.h"
#include "processing/Centring.h"
#include "processing/SampleVideo.h"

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
