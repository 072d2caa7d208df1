// Where finished crops go: the batch run's writers and the preview image.
#pragma once

#include <cstdint>

#include "platform/Bitmap.h"

class TFrameSink {
 public:
  virtual ~TFrameSink() = default;
  // `crop` is borrowed for the call; copy what you keep. `write` is true in the batch run.
  virtual void CropReady(const TBitmap& crop, std::int32_t frameIndex, bool write) = 0;
  // Called once after every crop was handed over (also when building it failed).
  virtual void Idle() = 0;
};
