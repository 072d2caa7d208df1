// A capture seen through its calibration: the same frames, layout and times as the capture it
// wraps, with every stored sample calibrated (Calibration.h). The frame cutter, the pipeline, the
// writers and the preview read it as they read the capture itself, so the calibration comes before
// centring and debayering for every output kind. Reads are as safe on several threads at once as
// the wrapped capture's: the calibration is only read, and each read works in its own memory.
#pragma once

#include <memory>

#include "calibration/Calibration.h"
#include "formats/VideoSource.h"

class TCalibratedSource final : public TVideoSource {
 public:
  // `capture` must outlive this source and keep its file open and its layout unchanged.
  TCalibratedSource(TVideoSource& capture, std::shared_ptr<const TCalibration> calibration);

  std::uint32_t FrameCount() const override { return FCapture.FrameCount(); }
  std::string OpenFileName() const override { return FCapture.OpenFileName(); }
  const TVideoLayout& Layout() const override { return FCapture.Layout(); }
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override { return FCapture.FrameReadable(Index); }
  // Reads the stored rows that hold the bytes asked for, and the rows around them that the hot
  // pixels' replacement looks at, calibrates them and hands back the bytes asked for.
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  // The same, calibrating only the samples of the bytes asked for in each row (and the columns
  // beside them that the hot pixels' replacement looks at).
  bool ReadFrameRowBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                         std::uint64_t firstRowByte, std::uint64_t endRowByte,
                         std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override { return FCapture.ConcurrentFrameReads(); }
  void WillRead(std::int32_t first, std::int32_t end) override { FCapture.WillRead(first, end); }
  bool CostlyToReadAgain() const override { return FCapture.CostlyToReadAgain(); }
  bool CheckFrame(std::int32_t Index) override { return FCapture.CheckFrame(Index); }
  const std::vector<std::int64_t>& Times() const override { return FCapture.Times(); }
  const TCaptureTexts& Texts() const override { return FCapture.Texts(); }
  const std::string& LastError() const override { return FCapture.LastError(); }

 private:
  // Reads as ReadFrameBytes does, calibrating columns [first, end) of the rows.
  bool ReadCalibrated(std::int32_t Index, std::uint64_t offset, std::size_t count, int first,
                      int end, std::uint8_t* buffer);

  TVideoSource& FCapture;
  std::shared_ptr<const TCalibration> FCalibration;
};
