// The per-frame step on a frame decoded to 24 bits, as the window once ran it (its tests and a
// benchmark keep it; the batch run and the preview cut through TFrameCutter instead).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Bitmap.h"
#include "run/FrameSink.h"

class TVideoSource;

// Owns the frame and crop bitmaps, reused from frame to frame.
class TFrameCropper {
 public:
  // `checkBox2Checked` is the three-pixel switch, asked once per frame; empty means unchecked.
  TFrameCropper(TFrameSink& sink, std::function<bool()> checkBox2Checked = {});

  // Decodes frame `frameIndex` of `reader`; when it has a valid centre, crops and hands it on.
  void ProcessFrame(TVideoSource& reader, std::int32_t radius, std::int32_t threshold,
                    float levelsFactor, std::int32_t frameIndex, bool write);

  // Builds the 2r × 2r crop around (cx, cy), black outside the frame, and hands it to the sink.
  void CropFrame(const TBitmap& frame, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                 float levelsFactor, bool write, std::int32_t frameIndex);

 private:
  // Sizes the crop and fills it; throws before writing any pixel when the size is impossible.
  void BuildCrop(const TBitmap& frame, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                 float levelsFactor);

  TFrameSink& FSink;
  std::function<bool()> FCheckBox2Checked;
  TBitmap FFrame;
  TBitmap FCrop;
};
