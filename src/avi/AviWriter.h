// TAviWriter: writes 24-bit colour crops into an AVI file, 30 frames a second, through our small
// AVI file layer (AviFile.h). Every failure raises Exception with a fixed message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bitmap.h"

struct TScreenSize {
  int Width = 0;
  int Height = 0;
};

class TAviWriter;
using TCreatingEvent = std::function<void(TAviWriter* Sender, std::int32_t Percent, bool& Continue)>;

class TAviWriter {
 public:
  // The front end tells the primary screen's size; without a screen it is 0 × 0.
  using TScreenSizeQuery = std::function<TScreenSize()>;

  explicit TAviWriter(const TScreenSizeQuery& screenSize = {});
  ~TAviWriter() noexcept;

  std::int32_t Height = 0;
  std::int32_t Width = 0;
  std::int32_t FrameTime = 1000;
  std::string FileName;
  bool DeleteFiles = false;
  bool PlayAvi = false;
  TCreatingEvent OnCreating;  // never raised
  TCreatingEvent OnSaving;    // never raised

  const std::string& WavFileName() const { return FWavFileName; }
  void SetWavFileName(const std::string& value);

  void OpenVideo();
  void AddFrame(const TBitmap& Bitmap, std::int32_t Index);
  void CloseVideo();

 private:
  std::string FWavFileName;
  // Filled in by the implementation.
};
