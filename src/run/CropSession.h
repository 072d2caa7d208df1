// The crop session: the processing settings, the reader, the writers, the batch run and the
// preview. One per front end; the front end reaches it through these members and is reached
// only through TRunView (and the reader's message callback, which goes to TRunView::ShowMessage).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "calibration/CalibratedSource.h"
#include "calibration/CalibrationSettings.h"
#include "calibration/MasterStore.h"
#include "detection/CaptureMeasure.h"
#include "detection/Centring.h"
#include "formats/AviWriter.h"
#include "formats/VideoFile.h"
#include "formats/tinyAviWriter.h"
#include "run/FrameCutter.h"
#include "run/FrameSink.h"
#include "run/OutputNames.h"
#include "run/RandomFrame.h"
#include "run/RunOutputs.h"
#include "run/RunView.h"

// How the files of the last batch run ended.
struct TRunSummary {
  int Done = 0;            // output written and renamed to its final name
  int Missing = 0;         // no such file
  int Failed = 0;          // refused by the reader, or failed while processed (stopped included)
  int NoUsableFrames = 0;  // no frame, or no frame with a usable centre: no output
  bool Stopped = false;    // RequestStop ended the run early
  bool AllDone() const { return Missing == 0 && Failed == 0 && NoUsableFrames == 0; }
};

class TCropSession : private TFrameSink {
 public:
  TCropSession(TRunView& view, const TAviWriter::TScreenSizeQuery& screenSize = {});
  ~TCropSession() override;

  // Processing settings, copied from the view by ReadSettings.
  std::int32_t ImageRadius = 0;
  std::int32_t CenterThreshold = 0;
  // Measured on each capture instead (TRunView::AutomaticRadius and AutomaticThreshold): the
  // radius from the object's extent, the threshold from the sky at the capture's own depth.
  bool AutomaticRadius = false;
  bool AutomaticThreshold = false;
  float LevelsFactor = 0;
  std::string SourceFileName;
  // The output chosen: a colour AVI, a Y800 AVI (Y800Output, the window's check box), SER or a
  // folder of images in ImageFormat.
  TOutputKind OutputKind = TOutputKind::ColourAvi;
  TImageFormat ImageFormat = TImageFormat::None;
  bool Y800Output = false;
  bool ShowFrames = false;
  // Where outputs go; empty means beside each source. Ends in "/" when set by a front end.
  std::string OutputDir;
  // Threads that cut a file's frames in the batch run (the window takes one per core); more never
  // change an output byte or the order of what the run view is told.
  int Jobs = 1;
  // Which frames with a centre are written: the best KeepBestFrames by quality when above 0, else
  // the best KeepBestPercent per cent (100 keeps them all). Kept frames go out in frame order, or
  // best first with SortByQuality. RejectPartial drops frames whose planet runs over the edge.
  std::int64_t KeepBestFrames = 0;
  double KeepBestPercent = 100;
  bool SortByQuality = false;
  bool RejectPartial = false;
  // How a run that ranks the frames gets the kept ones' squares: from a spool of the first pass's
  // squares beside the output, or by reading the frames again. Automatic: spooled for a capture
  // that costs far more to read again (TVideoSource::CostlyToReadAgain).
  enum class TSquareSpooling { Automatic, Always, Never };
  TSquareSpooling SquareSpooling = TSquareSpooling::Automatic;
  // Where each file's per-frame report goes (FrameReport.h); "{name}" stands for the source's name
  // without folder and extension. Empty: no report.
  std::string ReportFile;
  // Scores every frame's quality even when every frame is kept and no report is asked for, for a
  // front end that shows the scores (TRunView::FrameJudged); it costs a few per cent of the run.
  bool ScoreFrames = false;
  // The mosaic of raw colour captures stored as plain grey (capture programs record none in AVI
  // files): set by a front end, it applies to every grey input; a colour input then fails.
  TBayerPattern BayerPattern = TBayerPattern::None;
  // Every mosaic (a Bayer SER's, or the one BayerPattern names) read as plain mono samples: for
  // captures whose recorded pattern is wrong, or when the mosaic is wanted as it lies.
  bool MosaicAsMono = false;
  // All the selected files are one capture, in their order (the parts of a split capture): one
  // output, named after the first.
  bool JoinFiles = false;
  // An existing file under an output's name is kept: the output takes the next free numbered name
  // (a front end's "keep both"). Off, an output of an earlier run is replaced.
  bool KeepExistingOutputs = false;
  // Darks, flats and hot pixels, applied to every capture's raw samples before anything else, for
  // every output and the preview. Nothing asked: the capture is read as it is.
  TCalibrationSettings Calibration;

  TVideoFile Video;                            // the capture being processed or previewed
  std::unique_ptr<TTinyAviWriter> TinyWriter;  // exists during one file of the batch run
  TAviWriter AviWriter1;

  void ReadSettings();
  void Button1Click();  // the batch run over TRunView::SelectedFiles()
  void Button3Click();  // the preview of a random frame of TRunView::CurrentFile()
  // The preview of the frame `frameIndex` instead of a random one. False when the current file is
  // missing or cannot be opened, or has no such frame (reported through the view like the preview).
  bool PreviewFrame(std::int32_t frameIndex);

  const TRunSummary& LastRun() const { return FLastRun; }
  // How many frames of the last file of the batch run met each fate (TFrameFate's order).
  const std::array<std::int64_t, kFrameFates>& LastFileFates() const { return FFates; }
  // Why the last file of the batch run gave no usable frame, when it gave none.
  std::string NoUsableFramesReason() const;
  // What was measured on the current capture (for the batch run's file or the preview's), when
  // anything is measured; null otherwise. The measured radius is also in ImageRadius.
  const TCaptureMeasure* Measured() const { return FMeasure ? &*FMeasure : nullptr; }
  // The last preview's planet region and its samples on the grid (TFrameCutter::LastPlanet and
  // LastPlanetMask): for drawing the detected outline. Null when none was found as a region.
  const TRegion* PreviewPlanet() const { return FPreviewHasPlanet ? &FPreviewPlanet : nullptr; }
  const std::vector<std::uint8_t>& PreviewPlanetMask() const { return FPreviewMask; }
  // The frame that the last preview processed; -1 before the first.
  std::int32_t LastPreviewFrame() const { return FLastPreviewFrame; }
  // What the last preview found in its frame (Fate NoCentre: no centre; Unreadable: not cut).
  const TFrameVerdict& LastPreviewVerdict() const { return FPreviewCrop.Verdict; }

  // Asks a running batch run to stop after the current frame (the window's close during a run).
  void RequestStop() { FStopRequested = true; }

 private:
  enum class TFileOutcome { Done, Refused, Failed, NoUsableFrames };

  void CropReady(const TBitmap& crop, std::int32_t frameIndex, bool write) override;
  void Idle() override;

  TFileOutcome ProcessFile(const std::string& counter);
  // Takes each crop to write, in the order to write them: the source frame's index, its place in
  // the output (0 on) and the crop. Called on the frame threads: it touches only the writer.
  using TWriteCrop =
      std::function<void(std::int32_t frame, std::int32_t position, const TCrop& crop)>;

  void WriteFrames(const std::string& outputName, TOutputKind kind);
  void WriteAvi(const std::string& outputName, bool y800);
  void WriteColourFrames(const std::string& outputName);
  void WriteSer(const std::string& outputName);
  void WriteImages(const std::string& outputName);
  void RunFrames(const std::string& outputName, TCropForm form, const TWriteCrop& write);
  // The frames' samples into `writer` through `write`; a writer that got no frame is abandoned,
  // else finished. The writer removes what it did not finish.
  template <typename TWriter>
  void WriteSamples(TWriter& writer, const std::string& outputName, const TWriteCrop& write);
  void AbandonWriter(bool y800) noexcept;
  void LogFrameProblems(const std::string& path);
  void Report(const std::string& line);
  TSettingsUsed MeasureSettings();
  std::string ApplyPattern();
  std::string TakeSamples(TVideoFile& video) const;
  std::string Calibrate();
  // The open capture as the frames are cut from it: calibrated when asked.
  TVideoSource& Source() { return FCalibrated ? static_cast<TVideoSource&>(*FCalibrated) : Video; }
  bool OpenForPreview();
  // Opens the current file, or with JoinFiles all the selected ones as one capture.
  bool OpenCapture();
  // The first of the current file (or with JoinFiles, of the selected ones) that does not
  // exist; none when all do.
  std::optional<std::string> FirstMissing();
  void PreviewOne(std::int32_t frameIndex);

  TRunView& FView;
  TRandomFrame FRandom;  // seeded 0 at every start
  std::atomic<bool> FStopRequested{false};
  std::int64_t FCropsWritten = 0;         // crops handed to the writer for the current file
  class TFrameReport* FReport = nullptr;  // the current file's report, when one is asked for
  std::array<std::int64_t, kFrameFates> FFates{};  // the current file's frames by fate
  std::int64_t FClippedSamples = 0;  // beyond the depth, in the current file's frames written
  TRunSummary FLastRun;
  TRunOutputs FRunOutputs;  // what the batch run reads and has written
  std::int32_t FLastPreviewFrame = -1;
  TCrop FPreviewCrop;
  std::optional<TCaptureMeasure> FMeasure;
  std::string FMeasuredFile;  // the capture FMeasure was measured on, with its pattern settings
  TRegion FPreviewPlanet;
  bool FPreviewHasPlanet = false;
  std::vector<std::uint8_t> FPreviewMask;
  TMasterStore FMasters;  // made at the batch run's first capture, kept for the others
  std::unique_ptr<TCalibratedSource> FCalibrated;  // over Video, while a calibrated file is open
};
