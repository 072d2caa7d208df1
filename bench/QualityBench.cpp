// The frame-selection checks: the quality score on the square around the planet, and the test
// for a planet cut by the frame's edge. Both run once per frame with a centre.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "detection/Centring.h"
#include "sample/SampleVideo.h"
#include "selection/PartialPlanet.h"
#include "selection/Quality.h"

namespace {

// Frame 0 of the sample capture with seeing, as an 8-bit plane, and its centre.
struct TSampleFrame {
  std::vector<std::uint8_t> Grey;
  TMonoPlane<std::uint8_t> Plane;
  TPlanetCentre Centre;
};

TSampleFrame SampleFrame(int width, int height) {
  TSampleVideoOptions options;
  options.Width = width;
  options.Height = height;
  options.Seeing = true;
  TBitmap frame;
  TSampleVideo(options).RenderFrame(0, frame);
  TSampleFrame sample;
  sample.Grey.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) sample.Grey[y * width + x] = frame.ScanLine(y)[3 * x + 1];
  sample.Plane = {sample.Grey.data(), width, width, height};
  sample.Centre = LocatePlanet(frame, 30, false);
  return sample;
}

// Items processed are the square's pixels.
void BM_QualityScore8(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  const TSampleFrame sample = SampleFrame(1280, 960);
  const int cx = RoundHalfEven(sample.Centre.X), cy = RoundHalfEven(sample.Centre.Y);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        QualityScore(sample.Plane, {cx - radius, cy - radius, 2 * radius, 2 * radius}));
  state.SetItemsProcessed(state.iterations() * 4 * std::int64_t{radius} * radius);
}
BENCHMARK(BM_QualityScore8)->ArgName("radius")->Arg(40)->Arg(100)->Arg(200);

// 12-bit samples in 16 bits.
void BM_QualityScore16(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  const TSampleFrame sample = SampleFrame(1280, 960);
  std::vector<std::uint16_t> deep(sample.Grey.size());
  for (std::size_t i = 0; i < deep.size(); ++i)
    deep[i] = static_cast<std::uint16_t>(sample.Grey[i] * 16);
  const TMonoPlane<std::uint16_t> plane{deep.data(), 1280, 1280, 960};
  const int cx = RoundHalfEven(sample.Centre.X), cy = RoundHalfEven(sample.Centre.Y);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        QualityScore(plane, {cx - radius, cy - radius, 2 * radius, 2 * radius}, 4095));
  state.SetItemsProcessed(state.iterations() * 4 * std::int64_t{radius} * radius);
}
BENCHMARK(BM_QualityScore16)->ArgName("radius")->Arg(100)->Arg(200);

// A whole planet: the four edges are walked and nothing more.
void BM_PlanetCutByEdge(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const TSampleFrame sample = SampleFrame(width, height);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        PlanetCutByEdge(sample.Plane, 2, 30, sample.Centre.X, sample.Centre.Y));
}
BENCHMARK(BM_PlanetCutByEdge)->ArgNames({"width", "height"})->Args({640, 480})->Args({1920, 1080});

}  // namespace
