#include "run/CropSession.h"

#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"
#include "run/FrameReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>

namespace {

std::string FileMissingLine(const std::string& path) {
  return path + "   File does not exist!";
}

// What the log calls the output being saved.
std::string OutputWords(TOutputKind kind, TImageFormat format) {
  switch (kind) {
    case TOutputKind::Ser:
      return "SER";
    case TOutputKind::Images:
      return format == TImageFormat::Fits   ? "FITS images"
             : format == TImageFormat::Tiff ? "TIFF images"
                                            : "PNG images";
    case TOutputKind::ColourAvi:
    case TOutputKind::Y800Avi:
      break;
  }
  return "AVI";
}

}  // namespace

TCropSession::TCropSession(TRunView& view, const TAviWriter::TScreenSizeQuery& screenSize)
    : Video([&view](const std::string& text) { view.ShowMessage(text); }),
      AviWriter1(screenSize),
      FView(view) {}

TCropSession::~TCropSession() = default;

void TCropSession::ReadSettings() {
  ImageRadius = FView.RadiusPosition() * 4;
  CenterThreshold = FView.ThresholdPosition();
  AutomaticRadius = FView.AutomaticRadius();
  AutomaticThreshold = FView.AutomaticThreshold();
  SourceFileName = FView.CurrentFile();
  LevelsFactor = static_cast<float>(FView.LevelsPosition() / 100.0);
  Y800Output = FView.Y800Checked();
  ImageFormat = FView.ImagesChecked();
  OutputKind = ImageFormat != TImageFormat::None ? TOutputKind::Images
               : FView.SerChecked()              ? TOutputKind::Ser
               : Y800Output                      ? TOutputKind::Y800Avi
                                                 : TOutputKind::ColourAvi;
  FView.SetPreviewSize(2 * ImageRadius);
}

void TCropSession::CropReady(const TBitmap& crop, std::int32_t frameIndex, bool write) {
  if (write) {
    if (Y800Output)
      TinyWriter->AddFrame(crop);
    else
      AviWriter1.AddFrame(crop, frameIndex);  // the source's index: skipped frames leave gaps
    ++FCropsWritten;
  }
  if (ShowFrames) FView.ShowPreview(crop);
}

void TCropSession::Idle() {
  FView.ProcessMessages();
}

void TCropSession::Report(const std::string& line) {
  FView.SetStatus(line);
  FView.AddLogLine(line);
}

// Measures the open capture when anything is to be measured (once for a capture the preview
// measured already), and takes the measured radius. What the file is processed with.
TSettingsUsed TCropSession::MeasureSettings() {
  TSettingsUsed used;
  used.Threshold = CenterThreshold;
  used.Radius = ImageRadius;
  if (!AutomaticRadius && !AutomaticThreshold) {
    FMeasure.reset();
    return used;
  }
  const std::string key =
      Video.OpenFileName() + "\n" + std::to_string(static_cast<int>(BayerPattern)) + "\n" +
      std::to_string(MosaicAsMono) + "\n" + std::to_string(FCalibrated != nullptr);
  if (!FMeasure || FMeasuredFile != key) {
    FMeasure.reset();
    FMeasure = MeasureCapture(Source());
    FMeasuredFile = key;
  }
  if (AutomaticRadius) {
    ImageRadius = FMeasure->Radius;
    used.Radius = ImageRadius;
    used.RadiusMeasured = true;
  }
  if (AutomaticThreshold) {
    used.ThresholdMeasured = true;
    used.Threshold = FMeasure->Threshold();
    used.FullScale = FMeasure->FullScale;
    used.Sky = FMeasure->SkyLevel;
    used.Noise = FMeasure->Noise;
  }
  FView.SetPreviewSize(2 * ImageRadius);
  return used;
}

void TCropSession::Button1Click() {
  FView.StopPreviewTimer();
  FView.EnableControls(false);
  FStopRequested = false;
  FLastRun = {};
  FMasters.Clear();  // masters are made again from their files, as they are now
  try {
    const std::vector<std::string> files = FView.SelectedFiles();
    const std::size_t n = JoinFiles ? std::min<std::size_t>(files.size(), 1) : files.size();
    FRunOutputs.Start(files);
    for (std::size_t k = 1; k <= n && !FStopRequested; ++k) {
      TinyWriter = std::make_unique<TTinyAviWriter>();
      FView.SetCurrentFile(files[k - 1]);
      const std::string path = FView.CurrentFile();
      const std::string counter = std::to_string(k) + "/" + std::to_string(n);
      if (const std::optional<std::string> missing = FirstMissing()) {
        FView.AddLogLine(FileMissingLine(*missing));
        ++FLastRun.Missing;
        TFileSummary summary;
        summary.Source = *missing;
        summary.Result = TFileResult::Missing;
        summary.Problem = "no such file";
        FView.FileDone(summary);
      } else {
        FView.SetFileProgress(0);
        Report(path + "   Processing file " + counter + "...");
        ReadSettings();
        switch (ProcessFile(counter)) {
          case TFileOutcome::Done:
            ++FLastRun.Done;
            break;
          case TFileOutcome::NoUsableFrames:
            ++FLastRun.NoUsableFrames;
            break;
          case TFileOutcome::Refused:
          case TFileOutcome::Failed:
            ++FLastRun.Failed;
            break;
        }
      }
      TinyWriter.reset();
    }
    FLastRun.Stopped = FStopRequested;
  } catch (...) {
    // Not a failure of one file (those are reported above): the front end reports it, and the
    // window must not be left with its commands disabled.
    TinyWriter.reset();
    ShowFrames = true;
    try {
      FView.EnableControls(true);
    } catch (...) {
    }
    throw;
  }
  FView.EnableControls(true);
}

TCropSession::TFileOutcome TCropSession::ProcessFile(const std::string& counter) {
  const auto started = std::chrono::steady_clock::now();
  const std::string path = FView.CurrentFile();
  TFileSummary summary;
  summary.Source = path;
  const auto finish = [&](TFileOutcome outcome) {
    summary.Result = outcome == TFileOutcome::Done             ? TFileResult::Done
                     : outcome == TFileOutcome::NoUsableFrames ? TFileResult::NoUsableFrames
                                                               : TFileResult::Failed;
    summary.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    FView.FileDone(summary);
    return outcome;
  };
  // FFmpeg's decoding threads count against the same cores as the run's.
  Video.SetDecodeThreads(Jobs);
  FCalibrated.reset();
  if (!OpenCapture()) {
    // The reader may have shown its own message; nothing is written for this file.
    Report(path + "   Failed opening file " + counter + "!");
    FView.SetFileProgress(FView.FileProgressMax());
    summary.Problem = Video.LastError().empty() ? "cannot be opened" : Video.LastError();
    return finish(TFileOutcome::Refused);
  }
  std::string problem = ApplyPattern();
  if (problem.empty()) problem = Calibrate();
  if (!problem.empty()) {
    Report(path + "   Failed " + counter + ": " + problem);
    FView.SetFileProgress(FView.FileProgressMax());
    summary.Problem = problem;
    return finish(TFileOutcome::Failed);
  }
  summary.Frames = Video.FrameCount();
  const auto warn = [&](const std::string& note) {
    FView.AddLogLine(path + "   Warning " + counter + ": " + note);
    summary.Notes.push_back(note);
  };
  for (const std::string& note : Video.Layout().Notes) warn(note);
  if (const std::string decoder = Video.DecoderText(); !decoder.empty())
    FView.AddLogLine(path + "   Decoding " + decoder + " with FFmpeg");
  // The writer chosen at the start of the file serves the whole file, whatever the check box
  // says by the end.
  const TOutputKind kind = OutputKind;
  const TImageFormat imageFormat = ImageFormat;
  TFileOutcome outcome = TFileOutcome::Done;
  std::string line;
  try {
    // Measured once per capture, before any frame is cut; the log says what.
    summary.Settings = MeasureSettings();
    if (summary.Settings.Measured())
      FView.AddLogLine(path + "   " + SettingsLine(summary.Settings));
    TOutputChoice output = FRunOutputs.Choose(path, OutputDir, kind);
    // Every file the run read or wrote exists, so a free name conflicts with none of them.
    for (int number = 2; KeepExistingOutputs && FileExists(output.Name); ++number)
      output = {OutputFileName(path, OutputDir, kind, number),
                OutputFileName(path, OutputDir, kind) + " exists and is kept"};
    // The report is claimed before any frame is read: a report that cannot be written costs no
    // work, and never goes over a source, an earlier output of the run or this file's video.
    std::unique_ptr<TFrameReport> report;
    if (!ReportFile.empty()) {
      const TOutputChoice reportName =
          FRunOutputs.ChooseFor(ReportFileName(ReportFile, path), output.Name);
      if (!reportName.Instead.empty())
        FView.AddLogLine(path + "   Report goes to " + reportName.Name + " " + counter + ": " +
                         reportName.Instead);
      std::vector<std::string> notes = summary.Notes;
      if (summary.Settings.Measured()) notes.insert(notes.begin(), SettingsLine(summary.Settings));
      report = std::make_unique<TFrameReport>(reportName.Name, notes);
    }
    FReport = report.get();
    FFates = {};
    FClippedSamples = 0;
    if (Video.FrameCount() == 0) {
      outcome = TFileOutcome::NoUsableFrames;
    } else {
      FCropsWritten = 0;
      if (!output.Instead.empty())
        FView.AddLogLine(path + "   Output goes to " + output.Name + " " + counter + ": " +
                         output.Instead);
      WriteFrames(output.Name, kind);
      LogFrameProblems(path);
      if (FClippedSamples > 0) {
        const int depth = Video.Layout().Samples.Depth;
        warn(
            fmt::format("{} samples of the frames written lay beyond {} bits and were clipped to "
                        "{}",
                        FClippedSamples, depth, (1u << depth) - 1));
        summary.ClippedSamples = FClippedSamples;
      }
      if (FCropsWritten == 0) {
        outcome = TFileOutcome::NoUsableFrames;
      } else {
        summary.Output = output.Name;
      }
    }
    summary.Fates = FFates;
    FReport = nullptr;
    if (report) {
      report->Finish();
      FRunOutputs.Written(report->FileName());
      summary.Report = report->FileName();
    }
  } catch (const std::exception& e) {
    FReport = nullptr;
    outcome = TFileOutcome::Failed;
    line = path + "   Failed " + counter + ": " + e.what();
    summary.Problem = e.what();
    summary.Output.clear();
    summary.Fates = FFates;
    // Frames judged fit to keep went into an output that is gone.
    summary.Fates[static_cast<std::size_t>(TFrameFate::Kept)] = 0;
    summary.ClippedSamples = 0;
  }
  // A file stopped on request is not done: its gauge stays where it was.
  if (outcome != TFileOutcome::Failed || !FStopRequested)
    FView.SetFileProgress(FView.FileProgressMax());
  switch (outcome) {
    case TFileOutcome::Done:
      Report(path + "   Saving new " + OutputWords(kind, imageFormat) + " " + counter + "...");
      FView.Repaint();
      Report(path + "   Done " + counter + "!");
      FView.SetFrameProgress(FView.FrameProgressMax());
      break;
    case TFileOutcome::NoUsableFrames:
      summary.Problem = NoUsableFramesReason();
      Report(path + "   No usable frames " + counter + "!");
      break;
    default:
      Report(line);
      break;
  }
  return finish(outcome);
}

// Why the decoder gave no picture for some frames (a damaged stream): the first few, and how
// many more.
void TCropSession::LogFrameProblems(const std::string& path) {
  constexpr std::size_t Shown = 5;
  const std::map<std::int32_t, std::string>& problems = Video.FrameProblems();
  std::size_t shown = 0;
  for (const auto& [frame, problem] : problems) {
    if (shown++ == Shown) break;
    FView.AddLogLine(path + "   Frame " + std::to_string(frame) + " unreadable: " + problem);
  }
  if (problems.size() > Shown)
    FView.AddLogLine(path + "   " + std::to_string(problems.size() - Shown) +
                     " more frames unreadable");
}

std::string TCropSession::NoUsableFramesReason() const {
  if (Video.FrameCount() == 0) return "the video holds no frames";
  if (const std::int64_t partial = FFates[static_cast<std::size_t>(TFrameFate::Partial)];
      partial > 0)
    return fmt::format(
        "the planet runs over the frame's edge in every frame with a centre ({} frames left out "
        "by --reject-partial)",
        partial);
  // The reader's reason stays only when the last frame was refused.
  if (!Video.LastError().empty()) return Video.LastError();
  if (AutomaticThreshold)
    return "no frame has a centre (no region shaped like a planet above the measured threshold, "
           "or the planet lies within 40 pixels of an edge)";
  return fmt::format(
      "no frame has a centre (no pixel above threshold {}, or the planet lies within 40 pixels "
      "of an edge)",
      CenterThreshold);
}

// How the open capture's samples are to be taken: BayerPattern, then MosaicAsMono. Empty text, or
// why the capture cannot take them.
std::string TCropSession::ApplyPattern() {
  // A decoded video's Y800 output holds its luma as ffmpeg makes it; other outputs its colours.
  Video.TakeLuma(OutputKind == TOutputKind::Y800Avi);
  return TakeSamples(Video);
}

std::string TCropSession::TakeSamples(TVideoFile& video) const {
  std::string problem = video.SetBayerPattern(BayerPattern);
  if (problem.empty() && MosaicAsMono) video.TakeMosaicAsMono();
  return problem;
}

// Sets up the calibration of the open capture when one is asked for, and logs what it does. Empty
// text, or why the capture cannot be calibrated (nothing is then written for it).
std::string TCropSession::Calibrate() {
  FCalibrated.reset();
  if (!Calibration.Asked()) return {};
  try {
    std::string line;
    FMasters.Threads = Jobs;
    auto calibration = FMasters.Prepare(
        Calibration, Video, FView.CurrentFile(),
        [this](TVideoFile& video) { return TakeSamples(video); }, line);
    FCalibrated = std::make_unique<TCalibratedSource>(Video, std::move(calibration));
    FView.AddLogLine(FView.CurrentFile() + "   " + line);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool TCropSession::OpenCapture() {
  if (!JoinFiles) return Video.Open(SourceFileName);
  if (!Video.Open(FView.SelectedFiles())) return false;
  for (const std::string& part : Video.PartsWithoutTimes())
    FView.AddLogLine(part + "   Holds no frame times: the joined capture has none");
  return true;
}

std::optional<std::string> TCropSession::FirstMissing() {
  if (JoinFiles)
    for (const std::string& part : FView.SelectedFiles())
      if (!FileExists(part) && !FolderExists(part)) return part;
  const std::string path = FView.CurrentFile();
  if (FileExists(path) || FolderExists(path)) return std::nullopt;
  return path;
}

bool TCropSession::OpenForPreview() {
  const std::string path = FView.CurrentFile();
  if (const std::optional<std::string> missing = FirstMissing()) {
    FView.AddLogLine(FileMissingLine(*missing));
    return false;
  }
  FView.SetFileProgress(0);
  FView.SetFrameProgress(0);
  ReadSettings();
  ShowFrames = true;
  // Exact comparison: a name that differs only in case is another file here.
  const bool open = !JoinFiles && Video.OpenFileName() == path && Video.FrameCount() > 0;
  if (!open) FCalibrated.reset();
  if (!open && (!OpenCapture() || Video.FrameCount() == 0)) {
    FView.ShowMessage("failed opening file " + path);
    return false;
  }
  std::string problem = ApplyPattern();
  if (problem.empty()) problem = Calibrate();
  if (!problem.empty()) {
    FView.ShowMessage(path + ": " + problem);
    return false;
  }
  MeasureSettings();
  return true;
}

// The per-frame step with writing off, on the batch run's frame path: the preview shows the square
// that a colour output would hold (a mosaic debayered).
void TCropSession::PreviewOne(std::int32_t frameIndex) {
  FLastPreviewFrame = frameIndex;
  FPreviewCrop.Verdict = {};
  FPreviewCrop.Verdict.Index = frameIndex;
  // The reader's reason for refusing the frame stays for the front end, as GetFrame leaves it.
  if (!Video.CheckFrame(frameIndex)) return;
  TCutSettings cut;
  cut.Radius = ImageRadius;
  cut.Threshold = CenterThreshold;
  cut.Measure = AutomaticThreshold && FMeasure ? &*FMeasure : nullptr;
  cut.LevelsFactor = LevelsFactor;
  cut.ThreePixel = FView.CheckBox2Checked();
  cut.Form = TCropForm::Colour24;
  cut.PlanetMask = true;
  TFrameCutter cutter(Source(), cut);
  const bool found = cutter.Cut(frameIndex, FPreviewCrop);
  FPreviewHasPlanet = cutter.LastPlanet() != nullptr;
  if (FPreviewHasPlanet) FPreviewPlanet = *cutter.LastPlanet();
  FPreviewMask = cut.Measure != nullptr ? cutter.LastPlanetMask() : std::vector<std::uint8_t>();
  if (!found) return;
  CropReady(FPreviewCrop.Bitmap, frameIndex, false);
  Idle();
}

void TCropSession::Button3Click() {
  if (!OpenForPreview()) return;
  PreviewOne(static_cast<std::int32_t>(FRandom.Next(Video.FrameCount())));
}

bool TCropSession::PreviewFrame(std::int32_t frameIndex) {
  if (!OpenForPreview()) return false;
  const std::uint32_t frames = Video.FrameCount();
  if (frameIndex < 0 || static_cast<std::uint32_t>(frameIndex) >= frames) {
    FView.ShowMessage("frame " + std::to_string(frameIndex) + " is not in " + FView.CurrentFile() +
                      ", which has frames 0 to " + std::to_string(frames - 1));
    return false;
  }
  PreviewOne(frameIndex);
  return true;
}
