// Keeping the best quarter of a capture's frames: the two ways to have the kept squares once every
// frame is ranked, in time order, for a writer (here one that drops them).
//  - BM_KeepBestReadTwice: what the batch run does (TSelectionStage). The first pass centres,
//    cuts and scores every frame; the second reads again the rows of the kept squares only.
//  - BM_KeepBestSpooled: the first pass also turns every square into the output's form and
//    writes it to a temporary file beside the output; the kept ones are read back from there.
// Captures: 400 frames of 640 x 480 8-bit grey (Y800 squares of 200 x 200), and 100 frames of a
// 1280 x 960 RAW16 SER (SER squares of 320 x 320 16-bit samples), written once into a temporary
// folder; three threads. Bytes processed are the capture's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/VideoFile.h"
#include "platform/ByteFile.h"
#include "run/FramePipeline.h"
#include "run/SelectionStage.h"
#include "sample/SampleVideo.h"
#include "selection/FrameSelection.h"

namespace {

constexpr int kJobs = 3;

struct TCapture {
  std::string Path;
  TCropForm Form;
  int Radius;
};

class TSelectionCaptures {
 public:
  TSelectionCaptures() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorlisk-selection-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    FDir = pattern;
    TSampleVideoOptions grey;
    grey.Frames = 400;
    MakeSampleVideo(File("grey.avi"), grey);
    TSampleVideoOptions raw;
    raw.Frames = 100;
    raw.Width = 1280;
    raw.Height = 960;
    raw.Ser = true;
    raw.Mosaic = TBayerPattern::RGGB;
    MakeSampleVideo(File("raw16.ser"), raw);
  }
  ~TSelectionCaptures() {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  std::string File(const std::string& name) const { return (FDir / name).string(); }
  TCapture Capture(int which) const {
    return which == 0 ? TCapture{File("grey.avi"), TCropForm::Grey8, 100}
                      : TCapture{File("raw16.ser"), TCropForm::Samples, 160};
  }

 private:
  std::filesystem::path FDir;
};

TSelectionCaptures& Captures() {
  static TSelectionCaptures captures;
  return captures;
}

TCutSettings CutFor(const TCapture& capture) {
  TCutSettings cut;
  cut.Radius = capture.Radius;
  cut.Threshold = 30;
  cut.Form = capture.Form;
  return cut;
}

const std::uint8_t* CropBytes(const TCrop& crop, std::size_t& size) {
  if (crop.Bitmap.Width() > 0 && crop.Samples.Side == 0) {
    size = static_cast<std::size_t>(crop.Bitmap.RowBytes()) * crop.Bitmap.Height();
    return crop.Bitmap.ScanLine(0);
  }
  size = crop.Samples.ByteCount();
  return crop.Samples.Bytes();
}

void BM_KeepBestReadTwice(benchmark::State& state) {
  const TCapture capture = Captures().Capture(static_cast<int>(state.range(0)));
  TVideoFile video;
  if (!video.Open(capture.Path)) throw std::runtime_error(video.LastError());
  TSelectionStage::TSettings settings;
  settings.Keep = {0, 25};
  settings.Jobs = kJobs;
  TSelectionStage::THooks hooks;
  hooks.Write = [](const TFrameVerdict&, std::int32_t, const TCrop& crop) {
    std::size_t size = 0;
    benchmark::DoNotOptimize(CropBytes(crop, size));
  };
  TSelectionStage stage(video, settings, hooks);
  for (auto _ : state) stage.Run(CutFor(capture), Captures().File("out"), nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(capture.Path)));
}

void BM_KeepBestSpooled(benchmark::State& state) {
  const TCapture capture = Captures().Capture(static_cast<int>(state.range(0)));
  TVideoFile video;
  if (!video.Open(capture.Path)) throw std::runtime_error(video.LastError());
  const std::string spoolName = Captures().File("squares.spool");
  const auto frames = static_cast<std::int32_t>(video.FrameCount());
  for (auto _ : state) {
    TFrameSelection selection({0, 25});
    std::vector<std::int32_t> slot(static_cast<std::size_t>(frames), -1);
    std::int32_t slots = 0;
    std::size_t squareBytes = 0;
    TByteFile spool;
    spool.Create(spoolName);
    std::vector<std::uint8_t> gathered;
    TCutSettings cut = CutFor(capture);
    cut.Judge = true;
    TFramePipeline::Run(video, kJobs, TFrameOrder::All(frames), cut, {},
                        [&](const TFrameVerdict& verdict, const TCrop* crop) {
                          selection.Add(verdict.Fate, verdict.Quality);
                          if (!crop) return;
                          slot[static_cast<std::size_t>(verdict.Index)] = slots++;
                          const std::uint8_t* bytes = CropBytes(*crop, squareBytes);
                          gathered.insert(gathered.end(), bytes, bytes + squareBytes);
                          if (gathered.size() >= (std::size_t{1} << 20)) {
                            spool.Write(gathered.data(), gathered.size());
                            gathered.clear();
                          }
                        });
    spool.Write(gathered.data(), gathered.size());
    spool.Close();
    selection.Decide();
    TByteFile back;
    back.OpenExisting(spoolName);
    std::vector<std::uint8_t> square(squareBytes);
    for (const std::int32_t f : selection.KeptFrames(false)) {
      const auto at = static_cast<std::uint64_t>(slot[static_cast<std::size_t>(f)]) * squareBytes;
      benchmark::DoNotOptimize(back.ReadAt(at, square.data(), square.size()));
    }
    back.Close();
    std::filesystem::remove(spoolName);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(capture.Path)));
}

// 0: the grey AVI, 1: the RAW16 SER.
BENCHMARK(BM_KeepBestReadTwice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepBestSpooled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
