// The per-frame arithmetic on a capture's raw samples, at their own depth, before centring and
// any debayering: (light − dark) ÷ flat, the flat normalised to mean 1 per colour site of the
// mosaic so that colours keep their balance, then the hot pixels replaced. Darks are taken at the
// lights' exposure and gain and are not scaled.
//
// Results are rounded and clipped to the sample range. Taking the dark away would leave the sky at
// zero, where clipping would cut off half its noise (and make a stack's background biased): a
// pedestal of the dark's own median level is added back, so the sky sits where the camera's
// offset put it, now without the dark's pattern, glow or hot pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/HotPixels.h"
#include "calibration/MasterFrame.h"
#include "formats/VideoSource.h"
#include "platform/LargeBuffer.h"

// The masters for one capture; any may be missing. The flat is a prepared one (PrepareFlat).
struct TCalibrationMasters {
  const TMasterFrame* Dark = nullptr;
  const TMasterFrame* Flat = nullptr;
};

// A flat ready to divide by: `flat` less `flatDark` (when given), normalised to mean 1 per colour
// site. A flat already prepared is returned as it is. Throws ECalibration when the two do not
// match, or a colour site of the flat has no light.
TMasterFrame PrepareFlat(const TMasterFrame& flat, const TMasterFrame* flatDark);

class TCalibration {
 public:
  // For a capture laid out as `layout`, named `captureName` in messages, prepared on up to
  // `threads` threads. Throws ECalibration when a master does not fit the capture.
  TCalibration(const TVideoLayout& layout, const std::string& captureName,
               const TCalibrationMasters& masters, THotPixelMap hot, int threads = 1);

  // Calibrates the samples of picture row `row` in place (hot pixels apart: ReplaceHotPixels): all
  // of them, or those of columns [first, end).
  void CalibrateRow(int row, std::uint16_t* samples) const {
    CalibrateColumns(row, samples, 0, FWidth);
  }
  void CalibrateColumns(int row, std::uint16_t* samples, int first, int end) const;

  const THotPixelMap& Hot() const { return FHot; }
  // The rows above and below a band that replacing its hot pixels looks at, and the columns
  // either side of a stretch of columns.
  int HaloRows() const { return FHot.Empty() ? 0 : FHot.Mosaic ? 2 : 1; }
  unsigned Pedestal() const { return FPedestal; }
  bool Arithmetic() const { return FGain || FOffset; }

 private:
  int FWidth = 0;
  unsigned FLargest = 255;
  unsigned FPedestal = 0;
  // Per pixel, filled by several threads (left uninitialised until then).
  TLargeBuffer<float> FGain;    // 1 ÷ the normalised flat; none without a flat
  TLargeBuffer<float> FOffset;  // pedestal − dark × gain; none without a dark
  THotPixelMap FHot;
};
