// Debayering the square cut from a raw colour frame, on one core. Bytes processed are the
// mosaic's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "square/Debayer.h"

namespace {

// A mosaic with detail everywhere: no two neighbouring sites alike.
template <typename TSample>
std::vector<TSample> Mosaic(int side, int maxValue) {
  std::vector<TSample> mosaic(static_cast<std::size_t>(side) * side);
  // The index is multiplied by a large odd constant, shifted and reduced modulo maxValue + 1, so
  // values stay within 0 to maxValue and each run gets the same mosaic. Site 1 gives 20737779,
  // which becomes 243 for a maximum of 255 and 3827 for 4095.
  for (std::size_t i = 0; i < mosaic.size(); ++i)
    mosaic[i] =
        static_cast<TSample>((i * 2654435761u >> 7) % (static_cast<unsigned>(maxValue) + 1));
  return mosaic;
}

void BM_Debayer8(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> mosaic = Mosaic<std::uint8_t>(side, 255);
  // Three output samples for each mosaic site, allocated before the loop so that the allocation
  // isn't timed.
  std::vector<std::uint8_t> bgr(3 * mosaic.size());
  for (auto _ : state) {
    Debayer(mosaic.data(), side, side, TBayerPattern::RGGB, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mosaic.size()));
}
BENCHMARK(BM_Debayer8)->ArgName("side")->Arg(200)->Arg(320)->Arg(1024);

void BM_Debayer16(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<std::uint16_t> mosaic = Mosaic<std::uint16_t>(side, 4095);
  std::vector<std::uint16_t> bgr(3 * mosaic.size());
  for (auto _ : state) {
    // The maximum passed is the one the mosaic was made with, so no sample exceeds it.
    Debayer(mosaic.data(), side, side, TBayerPattern::GBRG, 4095, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  }
  // Two bytes a sample: side 320 counts 204800 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * mosaic.size()));
}
BENCHMARK(BM_Debayer16)->ArgName("side")->Arg(320)->Arg(1024);

}  // namespace
