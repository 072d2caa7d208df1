// The whole per-frame path: reading and decoding a frame from a file, locating
// the planet and cutting the crop. Bytes processed are the frame's bytes in the
// file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "DiscardingSink.h"
#include "detection/CaptureMeasure.h"
#include "detection/Centring.h"
#include "formats/VideoFile.h"
#include "formats/tinyAvi.h"
#include "run/FrameCropper.h"
#include "run/FrameCutter.h"
#include "sample/SampleVideo.h"

namespace {

constexpr int VideoFrames = 16;

// The benchmark videos, written once into a temporary folder that goes when the
// program ends.
class TBenchVideos {
 public:
  TBenchVideos() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorlisk-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    FDir = pattern;
  }
  ~TBenchVideos() {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }

  // A 12-bit camera's RAW16 RGGB SER capture.
  const std::string& RawSer(int width, int height) {
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-raw16.ser";
    auto found = FPaths.find(name);
    if (found != FPaths.end()) return found->second;
    const std::string path = (FDir / name).string();
    TSampleVideoOptions options;
    options.Frames = VideoFrames;
    options.Width = width;
    options.Height = height;
    options.Ser = true;
    options.Mosaic = TBayerPattern::RGGB;
    MakeSampleVideo(path, options);
    return FPaths.emplace(name, path).first->second;
  }

  const std::string& Path(int width, int height, bool grey) {
    const std::string name =
        std::to_string(width) + "x" + std::to_string(height) + (grey ? "-grey.avi" : "-colour.avi");
    auto found = FPaths.find(name);
    if (found != FPaths.end()) return found->second;
    const std::string path = (FDir / name).string();
    TSampleVideoOptions options;
    options.Frames = VideoFrames;
    options.Width = width;
    options.Height = height;
    options.Colour = !grey;
    MakeSampleVideo(path, options);
    return FPaths.emplace(name, path).first->second;
  }

 private:
  std::filesystem::path FDir;
  std::map<std::string, std::string> FPaths;
};

TBenchVideos& Videos() {
  static TBenchVideos videos;
  return videos;
}

void BM_ProcessFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const bool grey = state.range(2) != 0;
  TTinyAvi reader;
  if (!reader.Open(Videos().Path(width, height, grey))) {
    state.SkipWithError(("cannot open the benchmark video: " + reader.LastError()).c_str());
    return;
  }
  TDiscardingSink sink;
  TFrameCropper cropper(sink);
  std::int32_t frame = 0;
  for (auto _ : state) {
    cropper.ProcessFrame(reader, 100, 30, 1.0f, frame, true);
    frame = (frame + 1) % VideoFrames;
  }
  const std::int64_t frameBytes =
      static_cast<std::int64_t>(grey ? width : (3 * width + 3) & ~3) * height;
  state.SetBytesProcessed(state.iterations() * frameBytes);
}
BENCHMARK(BM_ProcessFrame)
    ->ArgNames({"width", "height", "grey"})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0});

// Cuts the reader's frames one after the other, as long as the benchmark runs.
void CutFramesInTurn(benchmark::State& state, TVideoFile& reader, const TCutSettings& settings) {
  TFrameCutter cutter(reader, settings);
  TCrop crop;
  std::int32_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cutter.Cut(frame, crop));
    frame = (frame + 1) % VideoFrames;
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(reader.Layout().BytesNeeded));
}

// The batch run's cutter on the frames of a RAW16 mosaic (1280 × 960, radius 160) on one thread:
// the cells' brightness, the square at 16 bits, and the form each output takes of it (0: Y800's
// grey view, 1: the debayered colour view, 2: SER's samples).
void BM_CutRaw16Frame(benchmark::State& state) {
  const TCropForm forms[] = {TCropForm::Grey8, TCropForm::Colour24, TCropForm::Samples};
  TVideoFile reader;
  if (!reader.Open(Videos().RawSer(1280, 960))) {
    state.SkipWithError(("cannot open the benchmark video: " + reader.LastError()).c_str());
    return;
  }
  TCutSettings settings;
  settings.Radius = 160;
  settings.Threshold = 30;
  settings.Form = forms[state.range(0)];
  CutFramesInTurn(state, reader, settings);
}
BENCHMARK(BM_CutRaw16Frame)->ArgName("form")->DenseRange(0, 2);

// The cutter with the numbers measured on the capture against the same run given them (the
// threshold of 30 on the 8-bit view, the radius measured): 640 × 480 8-bit grey to Y800 (0), and
// a 1280 × 960 RAW16 mosaic to SER's samples (1).
void BM_CutMeasured(benchmark::State& state) {
  const bool raw16 = state.range(0) != 0, measured = state.range(1) != 0;
  TVideoFile reader;
  const std::string& path = raw16 ? Videos().RawSer(1280, 960) : Videos().Path(640, 480, true);
  if (!reader.Open(path)) {
    state.SkipWithError(("cannot open the benchmark video: " + reader.LastError()).c_str());
    return;
  }
  const TCaptureMeasure measure = MeasureCapture(reader);
  TCutSettings settings;
  settings.Radius = measure.Radius;
  settings.Threshold = 30;
  settings.Form = raw16 ? TCropForm::Samples : TCropForm::Grey8;
  if (measured) settings.Measure = &measure;
  CutFramesInTurn(state, reader, settings);
}
BENCHMARK(BM_CutMeasured)->ArgNames({"raw16", "measured"})->ArgsProduct({{0, 1}, {0, 1}});

// Measuring a capture's numbers on ten of its frames, as a run without them does once before it
// cuts: 640 × 480 8-bit grey (0) and a 1280 × 960 RAW16 mosaic (1).
void BM_MeasureCapture(benchmark::State& state) {
  const bool raw16 = state.range(0) != 0;
  TVideoFile reader;
  const std::string& path = raw16 ? Videos().RawSer(1280, 960) : Videos().Path(640, 480, true);
  if (!reader.Open(path)) {
    state.SkipWithError(("cannot open the benchmark video: " + reader.LastError()).c_str());
    return;
  }
  TMeasureSettings settings;
  settings.FramesPerMeasured = 1;  // ten of the video's frames, as in a capture of 400 or more
  for (auto _ : state) benchmark::DoNotOptimize(MeasureCapture(reader, settings));
}
BENCHMARK(BM_MeasureCapture)->ArgName("raw16")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
