// The crop session: the processing settings, the reader, the writers, the batch run and the
// preview. One per front end; the front end reaches it through these members and is reached
// only through TRunView (and the reader's message callback, which goes to TRunView::ShowMessage).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "avi/AviWriter.h"
#include "avi/tinyAvi.h"
#include "avi/tinyAviWriter.h"
#include "processing/Centring.h"
#include "processing/FrameSink.h"
#include "processing/RunView.h"

class TCropSession : private TFrameSink {
 public:
  TCropSession(TRunView& view, const TAviWriter::TScreenSizeQuery& screenSize = {});
  ~TCropSession() override;

  // Processing settings, copied from the view by ReadSettings.
  std::int32_t ImageRadius = 0;
  std::int32_t CenterThreshold = 0;
  float LevelsFactor = 0;
  std::string SourceFileName;
  bool Y800Output = false;
  bool ShowFrames = false;
  // Where outputs go; empty means beside each source. Ends in "/" when set by a front end.
  std::string OutputDir;

  TTinyAvi TinyAvi;
  std::unique_ptr<TTinyAviWriter> TinyWriter;  // exists during one file of the batch run
  TAviWriter AviWriter1;

  void ReadSettings();
  void Button1Click();  // the batch run over TRunView::SelectedFiles()
  void Button3Click();  // the preview of a random frame of TRunView::CurrentFile()

  // Asks a running batch run to stop after the current frame (the window's close during a run).
  void RequestStop() { FStopRequested = true; }

 private:
  void CropReady(const TBitmap& crop, std::int32_t frameIndex, bool write) override;
  void Idle() override;

  TRunView& FView;
  TFrameCropper FCropper;
  std::uint32_t FRandSeed = 0;  // the 32-bit generator, seeded 0 at every start
  std::atomic<bool> FStopRequested{false};
};
