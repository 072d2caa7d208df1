// The batch run's outputs: the frames of the open capture through the selection stage into the
// writer of the kind chosen, each output under a temporary name until it is complete.
#include "run/CropSession.h"

#include "formats/ImageFolderWriter.h"
#include "formats/SerWriter.h"
#include "platform/Exceptions.h"
#include "run/SelectionStage.h"
#include "square/SquareViews.h"

#include <algorithm>

namespace {

// Ends the current file when the front end asked the run to stop.
class EStopped : public Exception {
 public:
  EStopped() : Exception("Stopped on request") {}
};

// The batch run writes its outputs in blocks of this size: far cheaper than a write per frame.
constexpr std::size_t OutputWriteBytes = std::size_t{1} << 20;

// Enough digits for the number of every frame of a capture, and at least five, so that the images'
// names sort in the order of their numbers.
int ImageNumberDigits(std::uint32_t frames) {
  int digits = 1;
  for (std::uint32_t rest = frames; rest >= 10; rest /= 10) ++digits;
  return std::max(digits, 5);
}

}  // namespace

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
  // Each frame keeps its own time, in the order the frames are written.
  WriteSamples(writer, outputName, [&](std::int32_t frame, std::int32_t, const TCrop& crop) {
    writer.AddFrame(crop.Samples.Bytes(),
                    times.empty() ? 0 : times[static_cast<std::size_t>(frame)]);
  });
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
  WriteSamples(writer, outputName, [&](std::int32_t frame, std::int32_t, const TCrop& crop) {
    const TSquare& square = crop.Samples;
    TOutputImage image;
    image.Width = image.Height = square.Side;
    image.Planes = square.Samples.Planes();
    image.BlueFirst = square.Samples.Kind == TSampleKind::Bgr;
    image.SampleBytes = square.Samples.SampleBytes;
    image.Samples = square.Bytes();
    if (square.Samples.Kind == TSampleKind::Bayer) image.Pattern = square.Samples.Pattern;
    if (frame >= 0 && static_cast<std::size_t>(frame) < times.size())
      image.Time = times[static_cast<std::size_t>(frame)];
    writer.AddImage(image);
  });
}

template <typename TWriter>
void TCropSession::WriteSamples(TWriter& writer, const std::string& outputName,
                                const TWriteCrop& write) {
  try {
    RunFrames(outputName, TCropForm::Samples, write);
    ShowFrames = true;
    if (FCropsWritten == 0) {
      writer.Abandon();
      return;
    }
    writer.Finish();
    FRunOutputs.Written(outputName);
  } catch (...) {
    ShowFrames = true;
    throw;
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
  settings.SpoolSquares =
      SquareSpooling == TSquareSpooling::Always ||
      (SquareSpooling == TSquareSpooling::Automatic && Source().CostlyToReadAgain());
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
