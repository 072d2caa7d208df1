#include "cli/CliApp.h"

#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>

#include "calibration/CalibrationSettings.h"
#include "calibration/MasterFits.h"
#include "cli/BmpFile.h"
#include "cli/CliOptions.h"
#include "cli/NumberOption.h"
#include "cli/TerminalRunView.h"
#include "formats/BayerPattern.h"
#include "formats/VideoFile.h"
#include "platform/Bitmap.h"
#include "platform/ByteFile.h"
#include "platform/FileIdentity.h"
#include "run/CropSession.h"
#include "sample/SampleVideo.h"

namespace {
int UsageError(std::ostream& err, const std::string& message) {
  err << "vorlisk-cli: " << message << "\n" << kCliUsage << "Run 'vorlisk-cli --help' for more.\n";
  return kExitUsage;
}

// --bayer names the mosaic of grey captures; naming one for a colour capture is a usage error,
// found before any file is processed. Files that cannot be opened are left to the run to report.
std::string BayerMisuse(const TCliOptions& o) {
  if (!o.Bayer) return {};
  for (const std::string& file : o.Files) {
    TVideoFile video;
    if (!video.Open(file)) continue;
    if (const std::string problem = video.SetBayerPattern(*o.Bayer); !problem.empty())
      return fmt::format("--bayer {} does not fit {}: {}", BayerPatternName(*o.Bayer), file,
                         problem);
  }
  return {};
}

// A master that is neither a capture Vorlisk reads nor a FITS image can serve no capture: a usage
// error, found before any file is processed. Whether it fits each capture is the run's to say.
std::string MasterMisuse(const TCliOptions& o) {
  const TCalibrationSettings& c = o.Calibration;
  for (const auto& [option, path] :
       {std::pair{"--dark", &c.Dark}, std::pair{"--flat", &c.Flat}, std::pair{"--bias", &c.Bias},
        std::pair{"--flat-dark", &c.FlatDark}}) {
    if (path->empty() || LooksLikeFits(*path)) continue;
    TVideoFile video;
    if (!video.Open(*path))
      return fmt::format("{} {}: not a capture Vorlisk reads, nor a FITS image{}", option, *path,
                         video.LastError().empty() ? "" : " (" + video.LastError() + ")");
  }
  return {};
}

TTerminalSettings ViewSettings(const TCliOptions& o, bool progress) {
  TTerminalSettings s;
  s.Files = o.Files;
  s.RadiusPosition = o.Radius / 4;
  s.ThresholdPosition = o.Threshold;
  s.LevelsPosition = static_cast<int>(std::lround(o.Levels * 100));
  s.Y800 = o.Y800;
  s.Ser = o.Ser;
  s.Images = o.Fits   ? TImageFormat::Fits
             : o.Tiff ? TImageFormat::Tiff
             : o.Png  ? TImageFormat::Png
                      : TImageFormat::None;
  s.Json = o.Json;
  s.ThreePixel = o.ThreePixel;
  s.Quiet = o.Quiet;
  s.Automatic = o.Measure;
  s.Progress = progress && !o.Quiet;
  return s;
}

// Interrupts during a batch run or while a sample is made are held back and looked at after every
// frame, so that the work can stop cleanly and remove its unfinished output; a second interrupt
// ends the program at once. The system is asked at most every few milliseconds: asking after every
// frame cost small frames about a twentieth of their time.
class TInterruptGuard {
 public:
  TInterruptGuard() {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSignals, &FOldMask);
  }
  ~TInterruptGuard() { Release(); }
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

  bool Arrived() {
    if (FReleased) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < FNextLook) return false;
    FNextLook = now + std::chrono::milliseconds(5);
    const timespec noWait{0, 0};
    if (sigtimedwait(&FSignals, nullptr, &noWait) < 0) return false;
    Release();
    return true;
  }

 private:
  void Release() {
    if (FReleased) return;
    FReleased = true;
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }

  sigset_t FSignals;
  sigset_t FOldMask;
  bool FReleased = false;
  std::chrono::steady_clock::time_point FNextLook{};
};

int RunBatch(const TCliOptions& o, std::ostream& out, std::ostream& err, bool progress) {
  TTerminalRunView view(ViewSettings(o, progress), out, err);
  TCropSession session(view);
  session.Jobs = o.Jobs;
  session.BayerPattern = o.Bayer.value_or(TBayerPattern::None);
  session.MosaicAsMono = o.MosaicAsMono;
  session.Video.SetSampleChoice(o.Samples);
  session.JoinFiles = o.Join;
  session.Calibration = o.Calibration;
  if (!o.KeepBest.empty()) {
    const TFramesOrPercent keep = ParseFramesOrPercent(o.KeepBest);
    session.KeepBestFrames = keep.Frames;
    session.KeepBestPercent = keep.Percent;
  }
  session.SortByQuality = o.SortByQuality;
  session.RejectPartial = o.RejectPartial;
  session.ReportFile = o.ReportFile;
  if (!o.OutputDir.empty())
    session.OutputDir = o.OutputDir.back() == '/' ? o.OutputDir : o.OutputDir + "/";
  TInterruptGuard interrupts;
  view.StopWanted = [&interrupts] { return interrupts.Arrived(); };
  view.OnStop = [&session] { session.RequestStop(); };
  view.RefusalReason = [&session] { return session.Video.LastError(); };
  view.NoFramesReason = [&session] { return session.NoUsableFramesReason(); };
  session.Button1Click();
  const TRunSummary& run = session.LastRun();
  if (run.Stopped) view.Problem("stopped; the files after the stopped one were not started");
  return run.AllDone() && !run.Stopped ? kExitDone : kExitFailed;
}

int RunPreview(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TTerminalSettings settings = ViewSettings(o, false);
  settings.Quiet = true;  // a missing file is a problem here, not a line of a run's log
  TTerminalRunView view(settings, out, err);
  TCropSession session(view);
  session.BayerPattern = o.Bayer.value_or(TBayerPattern::None);
  session.MosaicAsMono = o.MosaicAsMono;
  session.Video.SetSampleChoice(o.Samples);
  session.JoinFiles = o.Join;
  session.Calibration = o.Calibration;
  view.RefusalReason = [&session] { return session.Video.LastError(); };
  const std::string& file = o.Files.front();
  // By identity: "./v.avi", a link to v.avi or another name of it would be the video itself.
  if (const auto target = IdentityOf(o.PreviewFile); target && target == IdentityOf(file)) {
    view.Problem(o.PreviewFile + " is the video to preview; the bitmap needs another name");
    return kExitFailed;
  }
  if (o.Frame) {
    if (!session.PreviewFrame(*o.Frame)) {
      if (!session.Video.LastError().empty()) view.Problem(file + ": " + session.Video.LastError());
      return kExitFailed;
    }
  } else {
    session.Button3Click();
    if (session.LastPreviewFrame() < 0) {
      if (FileExists(file) && !session.Video.LastError().empty())
        view.Problem(file + ": " + session.Video.LastError());
      return kExitFailed;
    }
  }
  const int frame = session.LastPreviewFrame();
  // The reader keeps its reason only when it refused the frame.
  if (!view.HasPreview() && !session.Video.LastError().empty()) {
    view.Problem(
        fmt::format("frame {} of {} cannot be read: {}", frame, file, session.Video.LastError()));
    return kExitFailed;
  }
  if (!view.HasPreview()) {
    view.Problem(fmt::format(
        "frame {} of {} gives no usable centre (no {} threshold {}, or the planet lies "
        "within 40 pixels of an edge); try another --frame or --threshold",
        frame, file, o.Measure ? "planet above the measured" : "pixel above",
        o.Measure && session.Measured() ? session.Measured()->Threshold() : o.Threshold));
    return kExitFailed;
  }
  SaveBmp24(view.Preview(), o.PreviewFile);
  if (!o.Quiet)
    out << fmt::format("{}: frame {} of {}, {} x {} pixels", o.PreviewFile, frame, file,
                       view.Preview().Width(), view.Preview().Height())
        << std::endl;
  return kExitDone;
}

int RunMakeSample(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TInterruptGuard interrupts;
  try {
    MakeSampleVideo(o.SampleFile, o.Sample, o.TruthFile,
                    [&interrupts] { return interrupts.Arrived(); });
  } catch (const ESampleStopped&) {
    err << "vorlisk-cli: stopped; " << o.SampleFile << " was not written" << std::endl;
    return kExitFailed;
  }
  const bool mosaic = o.Sample.Mosaic != TBayerPattern::None;
  const bool scene = o.Sample.Scene != sample_detail::TScene::Planet;
  const std::string kind =
      o.Sample.Ser ? fmt::format("SER, {} {} in 16-bit samples, with frame times",
                                 scene ? "16-bit" : "12-bit",
                                 mosaic ? std::string("RAW16 ") + BayerPatternName(o.Sample.Mosaic)
                                        : std::string("mono"))
      : mosaic
          ? fmt::format("RAW8 {} mosaic as 8-bit grey (Y800)", BayerPatternName(o.Sample.Mosaic))
      : o.Sample.Colour ? std::string("24-bit colour")
                        : std::string("8-bit grey (Y800)");
  const std::string seeing =
      scene             ? fmt::format(", {} with seeing", sample_detail::SceneName(o.Sample.Scene))
      : o.Sample.Seeing ? std::string(", with seeing")
                        : std::string();
  if (!o.Quiet)
    out << fmt::format("{}: {} frames of {} x {} pixels, {}{}{}", o.SampleFile, o.Sample.Frames,
                       o.Sample.Width, o.Sample.Height, kind, seeing,
                       o.TruthFile.empty() ? "" : "; truth in " + o.TruthFile)
        << std::endl;
  return kExitDone;
}

// A sample named .ser is a SER capture.
bool NamesSer(const std::string& fileName) {
  if (fileName.size() < 4) return false;
  std::string extension = fileName.substr(fileName.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".ser";
}

// Options come in any order: when another option stands between --preview or --make-sample and
// its file ("--make-sample --colour X.avi"), the file is the first FILE. Returns what is wrong
// with the files, or "".
std::string SettleFiles(const CLI::App& app, TCliOptions& o) {
  const auto takeFirstFile = [&o](std::string& outputFile) {
    if (outputFile.empty() && !o.Files.empty()) {
      outputFile = o.Files.front();
      o.Files.erase(o.Files.begin());
    }
  };
  if (app.count("--make-sample") > 0) {
    if (o.SampleFile.empty() && o.Files.size() == 1) takeFirstFile(o.SampleFile);
    if (o.SampleFile.empty()) return "--make-sample needs the name of the video to write";
    if (!o.Files.empty()) return "--make-sample takes no input FILE";
    o.Sample.Ser = NamesSer(o.SampleFile);
    o.Sample.Mosaic = o.Bayer.value_or(TBayerPattern::None);
    if (o.Sample.Scene != sample_detail::TScene::Planet) {
      const sample_detail::TSceneLook look = sample_detail::SceneLook(o.Sample.Scene);
      if (app.count("--width") == 0) o.Sample.Width = look.Width;
      if (app.count("--height") == 0) o.Sample.Height = look.Height;
    }
    if (o.TruthFile == o.SampleFile) return "--truth needs a file of its own, not the sample's";
    return CheckSampleOptions(o.Sample);
  }
  if (app.count("--preview") > 0) {
    takeFirstFile(o.PreviewFile);
    if (o.PreviewFile.empty()) return "--preview needs the name of the bitmap to write";
    if (o.Files.size() != 1 && !(o.Join && o.Files.size() > 1))
      return "--preview takes OUT.bmp and exactly one input FILE (or several with --join)";
    // The preview shows the square of one frame as a colour output would hold it: options that
    // choose the output or the frames kept have nothing to act on.
    for (const char* runOnly : {"--ser", "--y800", "--keep-best", "--sort-by-quality",
                                "--reject-partial", "--report", "--json", "--output-dir"})
      if (app.count(runOnly) > 0)
        return std::string(runOnly) +
               " applies to a run over videos, not to --preview (which saves one frame's square "
               "as a bitmap)";
    if (std::string problem = MasterMisuse(o); !problem.empty()) return problem;
    return BayerMisuse(o);
  }
  if (!o.Calibration.SaveMastersDir.empty() && o.Calibration.Dark.empty() &&
      o.Calibration.Flat.empty())
    return "--save-masters needs --dark or --flat to make masters from";
  if (o.Files.empty()) return "no input FILE";
  // Several videos into one report would each take a numbered name: name them instead.
  if (o.Files.size() > 1 && !o.Join && !o.ReportFile.empty() &&
      o.ReportFile.find("{name}") == std::string::npos)
    return "--report needs {name} in its FILE when there are several videos";
  if (std::string problem = MasterMisuse(o); !problem.empty()) return problem;
  return BayerMisuse(o);
}

}  // namespace

int RunVorliskCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                  bool progress) {
  CLI::App app(kCliDescription, "vorlisk-cli");
  TCliOptions o;
  AddOptions(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitDone;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    return UsageError(err, e.what());
  }

  o.Measure = app.count("--radius") == 0 && app.count("--threshold") == 0;
  if (const std::string problem = SettleFiles(app, o); !problem.empty())
    return UsageError(err, problem);

  try {
    if (app.count("--make-sample") > 0) return RunMakeSample(o, out, err);
    if (app.count("--preview") > 0) return RunPreview(o, out, err);
    return RunBatch(o, out, err, progress);
  } catch (const std::exception& e) {
    err << "vorlisk-cli: " << e.what() << std::endl;
    return kExitFailed;
  }
}
