// The palette lookups of a 640 × 480 frame of palette pixels (random indexes, a random palette), as
// the batch run makes them: 0: the greens of the even columns of every second row (the centring),
// 1: the greens of a 200 × 200 square (Y800 and SER outputs), 2: its colours (colour output).
// Bytes processed are the pixels looked at.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "square/PaletteLookup.h"
#include "square/Square.h"

namespace {

void BM_PaletteLookup(benchmark::State& state) {
  constexpr int Width = 640, Height = 480, Side = 200;
  std::mt19937 random(3);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(Width) * Height);
  for (auto& b : frame) b = static_cast<std::uint8_t>(random());
  TPalette palette;
  for (auto& b : palette) b = static_cast<std::uint8_t>(random());
  const TByteTable greens = PaletteGreens(palette);
  const TColourTable colours = ColourEntries(palette);
  std::vector<std::uint8_t> out(3 * Side * Side);
  const auto row = [&](int y) { return frame.data() + static_cast<std::size_t>(y) * Width; };
  const int left = (Width - Side) / 2, top = (Height - Side) / 2;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        for (int y = 0; y < Height; y += 2) LookUpEvenBytes(row(y), out.data(), Width, greens);
        pixels += Width * Height / 2;
        break;
      case 1:
        for (int j = 0; j < Side; ++j)
          LookUpBytes(row(top + j) + left, out.data() + j * Side, Side, greens);
        pixels += Side * Side;
        break;
      default:
        for (int j = 0; j < Side; ++j)
          LookUpColours(row(top + j) + left, out.data() + 3 * j * Side, Side, colours);
        pixels += Side * Side;
        break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(pixels);
}
BENCHMARK(BM_PaletteLookup)->ArgName("use")->DenseRange(0, 2);

}  // namespace
