// The colour view of a square as a colour AVI keeps it (what the frame threads make for a colour
// output), on one core, for each kind of square: bytes processed are the view's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "square/SquareViews.h"

namespace {

TSquare Square(int side, TSampleKind kind, int sampleBytes) {
  TSampleFormat samples;
  samples.Kind = kind;
  samples.SampleBytes = sampleBytes;
  samples.Depth = sampleBytes == 1 ? 8 : 12;
  samples.Pattern = kind == TSampleKind::Bayer ? TBayerPattern::RGGB : TBayerPattern::None;
  TSquare square;
  square.Reset(side, samples);
  const std::size_t count =
      static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * samples.Planes();
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<unsigned>(i * 2654435761u >> 7);
    if (sampleBytes == 1)
      square.Bytes()[i] = static_cast<std::uint8_t>(value);
    else
      square.Samples16()[i] = static_cast<std::uint16_t>(value & 4095);
  }
  return square;
}

// Arguments: the kind of square (0 grey 8, 1 grey 12, 2 blue-green-red 8, 3 mosaic 8, 4 mosaic 12)
// and the levels factor in hundredths.
void BM_ColourDibView(benchmark::State& state) {
  const int kinds[][2] = {{static_cast<int>(TSampleKind::Mono), 1},
                          {static_cast<int>(TSampleKind::Mono), 2},
                          {static_cast<int>(TSampleKind::Bgr), 1},
                          {static_cast<int>(TSampleKind::Bayer), 1},
                          {static_cast<int>(TSampleKind::Bayer), 2}};
  const auto* kind = kinds[state.range(0)];
  const TSquare square = Square(200, static_cast<TSampleKind>(kind[0]), kind[1]);
  const TLevelsTable levels = TLevelsTable::For(static_cast<float>(state.range(1)) / 100);
  std::vector<std::uint8_t> bits;
  std::vector<std::uint16_t> scratch;
  for (auto _ : state) {
    ColourDibView(square, levels, bits, scratch);
    benchmark::DoNotOptimize(bits.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bits.size()));
}
BENCHMARK(BM_ColourDibView)
    ->ArgNames({"kind", "levels"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100}})
    ->Args({0, 150});

}  // namespace

namespace {

// The same with the views going to as many buffers as the batch run's slots hold at once on two
// threads, each used again only after all the others: their bytes come from memory, not the
// cache, as in a run.
void BM_ColourDibViewInSlots(benchmark::State& state) {
  const TSquare square = Square(200, TSampleKind::Bayer, 1);
  const TLevelsTable levels = TLevelsTable::For(1);
  std::vector<std::vector<std::uint8_t>> slots(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint16_t> scratch;
  std::size_t next = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t>& bits = slots[next++ % slots.size()];
    ColourDibView(square, levels, bits, scratch);
    benchmark::DoNotOptimize(bits.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(slots[0].size()));
}
BENCHMARK(BM_ColourDibViewInSlots)->ArgName("slots")->Arg(1)->Arg(16)->Arg(64);

}  // namespace
