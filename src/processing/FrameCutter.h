// The batch run's per-frame work: centre a frame of the open video and cut its square, straight
// from the frame's stored bytes (no 24-bit copy of the frame), at the input's depth, then hand it
// on in the form the chosen output takes. A small frame is read whole into memory that is reused;
// a large one in bands that stay in the processor's cache, and then only the rows of its square
// again. One cutter per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/VideoSource.h"
#include "platform/Bitmap.h"
#include "processing/CropPixels.h"
#include "processing/FrameView.h"
#include "processing/Square.h"

// The form in which a cutter hands a square on.
enum class TCropForm {
  Grey8,     // the 8-bit grey view, an 8-bit bitmap: what a Y800 output keeps
  Colour24,  // the colour view, a 24-bit bitmap: colour outputs and the preview
  Samples,   // the samples at the input's depth, levels applied: SER output
};

// A square in the form asked for.
struct TCrop {
  TBitmap Bitmap;   // Grey8 and Colour24
  TSquare Samples;  // Samples
};

struct TCutSettings {
  std::int32_t Radius = 0;
  std::int32_t Threshold = 0;
  float LevelsFactor = 1;
  bool ThreePixel = false;
  TCropForm Form = TCropForm::Colour24;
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
  bool Cut(std::int32_t index, TCrop& crop);

 private:
  // Reads the stored rows [first, end) into `buffer`; a view of the picture rows they hold.
  bool ReadStoredRows(std::int32_t index, int first, int end, std::vector<std::uint8_t>& buffer,
                      TFrameView& view);
  void AddSampledRow(const TFrameView& view, int y, class TCentroidSums& sums);
  void MakeCrop(const TFrameView& frame, std::int64_t left, std::int64_t top, TCrop& crop);

  TVideoSource& FReader;
  TCutSettings FSettings;
  TLevelsTable FLevels;
  std::vector<std::uint8_t> FRows;        // the whole frame, or one band of it
  std::vector<std::uint8_t> FSquareRows;  // the rows of the square, for a frame read in bands
  std::vector<std::uint8_t> FGreen;  // a sampled row's 8-bit view, for samples read through one
  TSquare FSquare;                   // the square at the input's depth
  std::vector<std::uint16_t> FDebayered;  // a mosaic square's colours, for its colour view
};
