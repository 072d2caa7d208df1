#include "run/CropSession.h"

#include "formats/ImageFolderWriter.h"
#include "formats/SerWriter.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"
#include "run/FrameReport.h"
#include "run/SelectionStage.h"
#include "square/SquareViews.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>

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

// Enough digits for the number of every frame of a capture, and at least five, so that the images'
// names sort in the order of their numbers.
int ImageNumberDigits(std::uint32_t frames) {
  int digits = 1;
  for (std::uint32_t rest = frames; rest >= 10; rest /= 10) ++digits;
  return std::max(digits, 5);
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

// Runs the frames of the open video into the chosen writer under a temporary name, and gives the
// output its final name only when it is complete and holds at least one frame.
void TCropSession::WriteFrames(const std::string& outputName, TOutputKind kind) {
  if (kind == TOutputKind::Ser)
    WriteSer(outputName);
  else if (kind == TOutputKind::Images)
    WriteImages(outputName);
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

// The image-folder output: a file per frame written, named in the order written (time order, or
// best first), holding the samples the SER output keeps (levels applied at full depth, colours or
// mosaic as the input), with the frame's time and a mosaic's pattern where the format has a place
// for them (FITS). The writer keeps the folder under a temporary name until it is finished.
void TCropSession::WriteImages(const std::string& outputName) {
  const std::vector<std::int64_t>& times = Video.Times();
  TImageFolderWriter writer;
  writer.Open(outputName, SourceBaseName(FView.CurrentFile()), ImageFormat,
              ImageNumberDigits(Video.FrameCount()));
  try {
    RunFrames(outputName, TCropForm::Samples,
              [&](std::int32_t frame, std::int32_t, const TCrop& crop) {
                const TSquare& square = crop.Samples;
                TOutputImage image;
                image.Width = image.Height = square.Side;
                image.Planes = square.Samples.Planes();
                image.BlueFirst = square.Samples.Kind == TSampleKind::Bgr;
                image.SampleBytes = square.Samples.SampleBytes;
                image.Samples = square.Bytes();
                if (square.Samples.Kind == TSampleKind::Bayer)
                  image.Pattern = square.Samples.Pattern;
                if (frame >= 0 && static_cast<std::size_t>(frame) < times.size())
                  image.Time = times[static_cast<std::size_t>(frame)];
                writer.AddImage(image);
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
    throw;  // the writer removes the unfinished folder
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
    FView.FilePhase(TFilePhase::Writing);
    FView.AddLogLine(FView.CurrentFile() + "   Writing the best " + std::to_string(kept) + " of " +
                     std::to_string(competing) + " frames");
    FView.SetFrameProgress(0);
    FView.SetFrameMax(static_cast<int>(std::max<std::int64_t>(kept - 1, 0)));
  };
  hooks.Write = [&](const TFrameVerdict& verdict, std::int32_t position, const TCrop& crop) {
    write(verdict.Index, position, crop);
    ++FCropsWritten;
    FClippedSamples += crop.ClippedSamples;
  };
  const bool twoPasses = settings.TwoPasses();
  FView.FilePhase(twoPasses ? TFilePhase::Scoring : TFilePhase::Writing);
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
  cut.Measure = AutomaticThreshold && FMeasure ? &*FMeasure : nullptr;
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
