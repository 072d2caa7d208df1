#include "run/CropSession.h"

#include "formats/SerWriter.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"
#include "run/FrameReport.h"
#include "run/SelectionStage.h"
#include "square/SquareViews.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// Ends the current file when the front end asked the run to stop.
class EStopped : public Exception {
 public:
  EStopped() : Exception("Stopped on request") {}
};

// The batch run writes its outputs in blocks of this size: far cheaper than a write per frame.
constexpr std::size_t OutputWriteBytes = std::size_t{1} << 20;

std::string FileMissingLine(const std::string& path) {
  return path + "   File does not exist!";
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
  SourceFileName = FView.CurrentFile();
  LevelsFactor = static_cast<float>(FView.LevelsPosition() / 100.0);
  Y800Output = FView.Y800Checked();
  OutputKind = FView.SerChecked() ? TOutputKind::Ser
               : Y800Output       ? TOutputKind::Y800Avi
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

void TCropSession::Button1Click() {
  FView.StopPreviewTimer();
  FView.EnableControls(false);
  FStopRequested = false;
  FLastRun = {};
  FMasters.Clear();  // masters are made again from their files, as they are now
  try {
    const std::vector<std::string> files = FView.SelectedFiles();
    const std::size_t n = files.size();
    FRunOutputs.Start(files);
    for (std::size_t k = 1; k <= n && !FStopRequested; ++k) {
      TinyWriter = std::make_unique<TTinyAviWriter>();
      FView.SetCurrentFile(files[k - 1]);
      const std::string path = FView.CurrentFile();
      const std::string counter = std::to_string(k) + "/" + std::to_string(n);
      if (!FileExists(path)) {
        FView.AddLogLine(FileMissingLine(path));
        ++FLastRun.Missing;
        TFileSummary summary;
        summary.Source = path;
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
  FCalibrated.reset();
  if (!Video.Open(SourceFileName)) {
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
  // The writer chosen at the start of the file serves the whole file, whatever the check box
  // says by the end.
  const TOutputKind kind = OutputKind;
  TFileOutcome outcome = TFileOutcome::Done;
  std::string line;
  try {
    const TOutputChoice output = FRunOutputs.Choose(path, OutputDir, kind);
    // The report is claimed before any frame is read: a report that cannot be written costs no
    // work, and never goes over a source, an earlier output of the run or this file's video.
    std::unique_ptr<TFrameReport> report;
    if (!ReportFile.empty()) {
      const TOutputChoice reportName =
          FRunOutputs.ChooseFor(ReportFileName(ReportFile, path), output.Name);
      if (!reportName.Instead.empty())
        FView.AddLogLine(path + "   Report goes to " + reportName.Name + " " + counter + ": " +
                         reportName.Instead);
      report = std::make_unique<TFrameReport>(reportName.Name);
    }
    FReport = report.get();
    FFates = {};
    if (Video.FrameCount() == 0) {
      outcome = TFileOutcome::NoUsableFrames;
    } else {
      FCropsWritten = 0;
      if (!output.Instead.empty())
        FView.AddLogLine(path + "   Output goes to " + output.Name + " " + counter + ": " +
                         output.Instead);
      WriteFrames(output.Name, kind);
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
  }
  // A file stopped on request is not done: its gauge stays where it was.
  if (outcome != TFileOutcome::Failed || !FStopRequested)
    FView.SetFileProgress(FView.FileProgressMax());
  switch (outcome) {
    case TFileOutcome::Done:
      Report(path + (kind == TOutputKind::Ser ? "   Saving new SER " : "   Saving new AVI ") +
             counter + "...");
      FView.Repaint();
      Report(path + "   Done " + counter + "!");
      FView.SetFrameProgress(FView.FrameProgressMax());
      break;
    case TFileOutcome::NoUsableFrames:
      Report(path + "   No usable frames " + counter + "!");
      break;
    default:
      Report(line);
      break;
  }
  return finish(outcome);
}

// Runs the frames of the open video into the chosen writer under a temporary name, and gives the
// output its final name only when it is complete and holds at least one frame.
void TCropSession::WriteFrames(const std::string& outputName, TOutputKind kind) {
  if (kind == TOutputKind::Ser)
    WriteSer(outputName);
  else
    WriteAvi(outputName, kind == TOutputKind::Y800Avi);
}

void TCropSession::WriteAvi(const std::string& outputName, bool y800) {
  TSafeOutput output(outputName);
  try {
    if (y800) {
      if (!TinyWriter->Open(output.TempName()))
        throw EInOutError("Cannot create the output file", output.TempName());
      TinyWriter->GatherWrites(OutputWriteBytes);
    } else {
      AviWriter1.FileName = output.TempName();
      if (FView.CheckBox2Checked()) {
        AviWriter1.Width = 640;
        AviWriter1.Height = 480;
      } else {
        AviWriter1.Width = 2 * ImageRadius;
        AviWriter1.Height = 2 * ImageRadius;
      }
      AviWriter1.OpenVideo();
    }
    if (y800)
      RunFrames(outputName, TCropForm::Grey8,
                [this](std::int32_t, std::int32_t, const TCrop& crop) {
                  TinyWriter->AddGreyFrame(crop.Bitmap);
                });
    else
      WriteColourFrames(outputName);
    ShowFrames = true;
    if (FCropsWritten == 0) {
      AbandonWriter(y800);
      return;  // `output` removes the empty file
    }
    if (y800) {
      TinyWriter->WriteIndex();
      TinyWriter->WriteHeader();
      if (!TinyWriter->Close())
        throw EInOutError("Cannot finish the output file", output.TempName());
    } else {
      AviWriter1.CloseVideo();
    }
    output.Commit();
    FRunOutputs.Written(outputName);
    if (!y800) AviWriter1.FileName = outputName;
  } catch (const std::exception& e) {
    ShowFrames = true;
    AbandonWriter(y800);
    // The user knows the output by its final name; the temporary one is gone with it.
    std::string message = e.what();
    for (auto at = message.find(output.TempName()); at != std::string::npos;
         at = message.find(output.TempName(), at + outputName.size()))
      message.replace(at, output.TempName().size(), outputName);
    throw Exception(message);
  } catch (...) {
    ShowFrames = true;
    AbandonWriter(y800);
    throw;
  }
}

// The colour AVI output. A square of grey is expanded to its three colours here, into memory that
// stays in the cache, from the 8-bit view that the frame threads make: expanded on the frame
// threads, three times its bytes would go out to memory and come back to be written, which costs
// more than the expansion. Other squares are debayered or laid out on the frame threads.
void TCropSession::WriteColourFrames(const std::string& outputName) {
  const TVideoLayout& layout = Video.Layout();
  const TSampleKind kind = layout.Samples.Kind;
  const bool grey =
      kind == TSampleKind::Mono || (kind == TSampleKind::Palette && GreyPalette(layout.Palette));
  std::vector<std::uint8_t> dib;
  RunFrames(outputName, grey ? TCropForm::Grey8 : TCropForm::ColourDib,
            [&](std::int32_t frame, std::int32_t position, const TCrop& crop) {
              if (grey) GreyDibView(crop.Bitmap, dib);
              const std::vector<std::uint8_t>& bits = grey ? dib : crop.Dib;
              // At the source's index, so that frames left out leave empty places and the
              // video keeps its timing; frames written best first have no timing to keep.
              const int side = 2 * std::max(ImageRadius, 0);
              AviWriter1.AddDibFrame(bits.data(), bits.size(), side, side,
                                     SortByQuality ? position : frame);
            });
}

// The SER output keeps the input's samples, colours or mosaic, its texts and the times of the
// frames kept. The writer keeps the file under a temporary name until it is finished.
void TCropSession::WriteSer(const std::string& outputName) {
  const TVideoLayout& layout = Video.Layout();
  const TCaptureTexts& texts = Video.Texts();
  TSerHeader header;
  const TSampleFormat samples = SquareFormatFor(layout.Samples);
  switch (layout.Samples.Kind) {
    case TSampleKind::Bayer:
      header.ColorId = SerColorIdFor(samples.Pattern);
      break;
    case TSampleKind::Rgb:
      header.ColorId = SerColorRgb;
      break;
    case TSampleKind::Bgr:
      header.ColorId = SerColorBgr;
      break;
    default:  // a palette's colours go out as the greys a Y800 output keeps
      header.ColorId = SerColorMono;
      break;
  }
  header.Width = header.Height = 2 * ImageRadius;
  header.PixelDepth = samples.SampleBytes == 2 ? samples.Depth : 8;
  header.Observer = texts.Observer;
  header.Instrument = texts.Instrument;
  header.Telescope = texts.Telescope;
  header.DateTime = texts.DateTime;
  header.DateTimeUtc = texts.DateTimeUtc;
  const std::vector<std::int64_t>& times = Video.Times();

  TSerWriter writer;
  writer.Open(outputName, header, !times.empty());
  try {
    // Each frame keeps its own time, in the order the frames are written.
    RunFrames(outputName, TCropForm::Samples,
              [&](std::int32_t frame, std::int32_t, const TCrop& crop) {
                writer.AddFrame(crop.Samples.Bytes(),
                                times.empty() ? 0 : times[static_cast<std::size_t>(frame)]);
              });
    ShowFrames = true;
    if (FCropsWritten == 0) {
      writer.Abandon();
      return;
    }
    writer.Finish();
    FRunOutputs.Written(outputName);
  } catch (...) {
    ShowFrames = true;
    throw;  // the writer removes the unfinished file
  }
}

// Every frame of the open video through the selection stage, the kept crops straight into the
// writer, in the form it keeps, on Jobs threads: what ProcessFrame and the sink do with
// ShowFrames off, with the crops cut from the frames' stored bytes.
void TCropSession::RunFrames(const std::string& outputName, TCropForm form,
                             const TWriteCrop& write) {
  // Frame indexes are 32-bit signed; no real capture comes near that.
  const std::int32_t frames = static_cast<std::int32_t>(
      std::min<std::uint32_t>(Video.FrameCount(), std::numeric_limits<std::int32_t>::max()));
  FView.SetFrameProgress(0);
  FView.SetFrameMax(std::max(frames - 1, 0));
  ShowFrames = false;

  TSelectionStage::TSettings settings;
  settings.Keep = {KeepBestFrames, KeepBestPercent};
  settings.BestFirst = SortByQuality;
  settings.RejectPartial = RejectPartial;
  settings.Score = ScoreFrames;
  settings.Jobs = Jobs;
  TSelectionStage::THooks hooks;
  const auto stopWhenAsked = [this] {
    FView.ProcessMessages();
    if (FStopRequested) throw EStopped();
  };
  hooks.ThreePixel = [this] { return FView.CheckBox2Checked(); };
  hooks.Judged = [&](const TFrameVerdict& verdict) {
    FView.FrameJudged(verdict);
    FView.SetFrameProgress(verdict.Index);
    stopWhenAsked();
  };
  hooks.Rejudged = [this](const TFrameVerdict& verdict) { FView.FrameJudged(verdict); };
  hooks.Ranked = [&](double cut, std::int64_t kept, std::int64_t competing) {
    FView.QualityCut(cut);
    FView.AddLogLine(FView.CurrentFile() + "   Writing the best " + std::to_string(kept) + " of " +
                     std::to_string(competing) + " frames");
    FView.SetFrameProgress(0);
    FView.SetFrameMax(static_cast<int>(std::max<std::int64_t>(kept - 1, 0)));
  };
  hooks.Write = [&](const TFrameVerdict& verdict, std::int32_t position, const TCrop& crop) {
    write(verdict.Index, position, crop);
    ++FCropsWritten;
  };
  const bool twoPasses = settings.TwoPasses();
  hooks.Written = [&](std::int32_t position) {
    Idle();
    if (twoPasses) {
      FView.SetFrameProgress(position);
      stopWhenAsked();
    }
  };
  TCutSettings cut;
  cut.Radius = ImageRadius;
  cut.Threshold = CenterThreshold;
  cut.LevelsFactor = LevelsFactor;
  cut.Form = form;
  TSelectionStage stage(Source(), settings, hooks);
  try {
    stage.Run(cut, outputName, FReport);
  } catch (...) {
    FFates = stage.Fates();
    throw;
  }
  FFates = stage.Fates();
  // The reader's reason for refusing a frame stays as reading the last frame left it.
  Video.CheckFrame(frames - 1);
}

// Lets go of an unfinished output; its temporary file is removed by the caller.
void TCropSession::AbandonWriter(bool y800) noexcept {
  try {
    if (y800)
      TinyWriter->Close();
    else
      AviWriter1.CloseVideo();
  } catch (...) {
    // The file is thrown away; only the handles had to go.
  }
}

// How the open capture's samples are to be taken: BayerPattern, then MosaicAsMono. Empty text, or
// why the capture cannot take them.
std::string TCropSession::ApplyPattern() {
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

bool TCropSession::OpenForPreview() {
  const std::string path = FView.CurrentFile();
  if (!FileExists(path)) {
    FView.AddLogLine(FileMissingLine(path));
    return false;
  }
  FView.SetFileProgress(0);
  FView.SetFrameProgress(0);
  ReadSettings();
  ShowFrames = true;
  // Exact comparison: a name that differs only in case is another file here.
  const bool open = Video.OpenFileName() == path && Video.FrameCount() > 0;
  if (!open) FCalibrated.reset();
  if (!open && (!Video.Open(path) || Video.FrameCount() == 0)) {
    FView.ShowMessage("failed opening file " + path);
    return false;
  }
  std::string problem = ApplyPattern();
  if (problem.empty()) problem = Calibrate();
  if (!problem.empty()) {
    FView.ShowMessage(path + ": " + problem);
    return false;
  }
  return true;
}

// The per-frame step with writing off, on the batch run's frame path: the preview shows the square
// that a colour output would hold (a mosaic debayered).
void TCropSession::PreviewOne(std::int32_t frameIndex) {
  FLastPreviewFrame = frameIndex;
  // The reader's reason for refusing the frame stays for the front end, as GetFrame leaves it.
  if (!Video.CheckFrame(frameIndex)) return;
  TCutSettings cut;
  cut.Radius = ImageRadius;
  cut.Threshold = CenterThreshold;
  cut.LevelsFactor = LevelsFactor;
  cut.ThreePixel = FView.CheckBox2Checked();
  cut.Form = TCropForm::Colour24;
  TFrameCutter cutter(Source(), cut);
  if (!cutter.Cut(frameIndex, FPreviewCrop)) return;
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
