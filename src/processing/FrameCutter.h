// The batch run's per-frame work: centre a frame of the open video and cut its square, straight
// from the frame's stored bytes (no 24-bit copy of the frame), in the form the chosen writer takes.
// A small frame is read whole into memory that is reused; a large one in bands that stay in the
// processor's cache, and then only the rows of its square again. One cutter per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "avi/VideoSource.h"
#include "platform/Bitmap.h"
#include "processing/CropPixels.h"
#include "processing/FrameView.h"

struct TCutSettings {
  std::int32_t Radius = 0;
  std::int32_t Threshold = 0;
  float LevelsFactor = 1;
  bool ThreePixel = false;
  // 8-bit crops holding what a Y800 output keeps of each pixel (its green byte); else 24-bit.
  bool GreyCrop = false;
  // Frames up to this size are read whole; larger ones in bands of about BandBytes (tests make
  // both small to read small frames in bands).
  std::uint64_t WholeFrameBytes = std::uint64_t{1} << 20;
  std::uint64_t BandBytes = std::uint64_t{256} << 10;
};

class TFrameCutter {
 public:
  TFrameCutter(TVideoSource& reader, const TCutSettings& settings);

  // True when cutters may work on several frames of the reader's video at once.
  static bool ConcurrentUse(const TVideoSource& reader);

  void SetThreePixel(bool threePixel) { FSettings.ThreePixel = threePixel; }

  // Cuts frame `index` into `crop` (sized and formatted here). False when the reader refuses the
  // frame or it has no usable centre. Throws what reading throws, and std::length_error for a
  // square too large for a bitmap.
  bool Cut(std::int32_t index, TBitmap& crop);

 private:
  bool CutInPlace(std::int32_t index, TBitmap& crop);
  bool CutDecoded(std::int32_t index, TBitmap& crop);
  // Reads the stored rows [first, end) into `buffer`; a view of the picture rows they hold.
  bool ReadStoredRows(std::int32_t index, int first, int end, std::vector<std::uint8_t>& buffer,
                      TFrameView& view);
  bool MakeCrop(const TFrameView& frame, std::int32_t cx, std::int32_t cy, TBitmap& crop) const;

  TVideoSource& FReader;
  TCutSettings FSettings;
  TLevelsTable FLevels;
  std::vector<std::uint8_t> FRows;    // the whole frame, or one band of it
  std::vector<std::uint8_t> FSquare;  // the rows of the square, for a frame read in bands
  TBitmap FDecoded;                   // for formats that must be decoded first
};
