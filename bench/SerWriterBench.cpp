// Writing crops into a SER file: one AddFrame per iteration, into a temporary folder (the page
// cache, mostly). Every 2000 frames the file is finished and a new one opened, so that the files
// stay small; that cost is part of the figure, as it is of a batch run. Bytes processed are the
// frame's bytes in the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "formats/SerWriter.h"

namespace {

constexpr int FramesPerFile = 2000;

class TBenchFolder {
 public:
  TBenchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorlisk-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    FDir = pattern;
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  std::string File(const char* name) const { return (FDir / name).string(); }

 private:
  std::filesystem::path FDir;
};

void BM_SerWriterAddFrame(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int depth = static_cast<int>(state.range(1));
  TSerHeader header;
  header.Width = header.Height = side;
  header.PixelDepth = depth;
  const std::size_t samples = static_cast<std::size_t>(side) * side;
  const std::size_t frameBytes = samples * SerSampleBytes(depth);
  std::vector<std::uint8_t> frame(frameBytes);
  for (std::size_t i = 0; i < frameBytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 7);

  TBenchFolder folder;
  const std::string path = folder.File("out.ser");
  TSerWriter writer;
  writer.Open(path, header, true);
  for (auto _ : state) {
    writer.AddFrame(frame.data(), 1);
    if (writer.FramesWritten() == FramesPerFile) {
      writer.Finish();
      writer.Open(path, header, true);
    }
  }
  writer.Finish();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
}
BENCHMARK(BM_SerWriterAddFrame)
    ->ArgNames({"side", "depth"})
    ->Args({100, 8})
    ->Args({320, 8})
    ->Args({320, 16});

}  // namespace
