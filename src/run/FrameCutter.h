// The batch run's per-frame work: centre a frame of the open video and cut its square, straight
// from the frame's stored bytes (no 24-bit copy of the frame), at the input's depth, then hand it
// on in the form the chosen output takes. A small frame is read whole into memory that is reused;
// a large one in bands that stay in the processor's cache, and then only the rows of its square
// again, in bands too. One cutter per thread.
//
// When asked, it also judges the frame: the quality score of its square (SquareQuality) and
// whether the planet runs over the frame's edge (PlanetCutByEdge, on the grid of samples that the
// centring visits, gathered as it visits them). Both depend on the frame's pixels alone, so they
// are the same on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "detection/BrightnessGrid.h"
#include "detection/CaptureMeasure.h"
#include "detection/CentroidSums.h"
#include "detection/PlanetRegion.h"
#include "formats/VideoSource.h"
#include "platform/Bitmap.h"
#include "platform/FrameView.h"
#include "selection/FrameVerdict.h"
#include "square/CropPixels.h"
#include "square/PaletteSquare.h"
#include "square/Square.h"

// The form in which a cutter hands a square on.
enum class TCropForm {
  Grey8,      // the 8-bit grey view, an 8-bit bitmap: what a Y800 output keeps
  Colour24,   // the colour view, a 24-bit bitmap: the preview
  ColourDib,  // the colour view as a colour AVI keeps it (ColourDibView): colour AVI output
  Samples,    // the samples at the input's depth, levels applied: SER output
  None,       // nothing: the frame is only judged
};

// A square in the form asked for, and what the cutter made of its frame.
struct TCrop {
  TBitmap Bitmap;                 // Grey8 and Colour24
  std::vector<std::uint8_t> Dib;  // ColourDib
  TSquare Samples;                // Samples
  // Samples of the square beyond the depth the video's layout gives, clipped to its largest value
  // (a frame brighter than every frame the depth was measured on, or a depth the user named).
  std::int64_t ClippedSamples = 0;
  // Kept when the frame has a square for the output; else why not. Quality is NaN unless judged.
  TFrameVerdict Verdict;
};

// Where the square of a frame lies, once it is known: the frame, and the column and row of the
// square's top-left corner in it.
struct TPlacedSquare {
  std::int32_t Frame = 0;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
};

struct TCutSettings {
  std::int32_t Radius = 0;
  std::int32_t Threshold = 0;
  float LevelsFactor = 1;
  bool ThreePixel = false;
  TCropForm Form = TCropForm::Colour24;
  bool Judge = false;          // score the quality of every square
  bool RejectPartial = false;  // no square for a planet that runs over the frame's edge
  // Frames up to this size are read whole; larger ones in bands of about BandBytes (tests make
  // both small to read small frames in bands).
  std::uint64_t WholeFrameBytes = std::uint64_t{1} << 20;
  std::uint64_t BandBytes = std::uint64_t{256} << 10;
  // The threshold measured on the capture (borrowed for the cutter's life), or null for the
  // Threshold above on the 8-bit view. Measured, the planet is its region of the frame at full
  // depth, each sample weighed by its light above the sky.
  const TCaptureMeasure* Measure = nullptr;
  // With Measure: keep the planet's samples of the last frame (TFrameCutter::LastPlanetMask), for
  // drawing its outline; the edge test keeps them anyway.
  bool PlanetMask = false;
  // When every frame is cut in order, the file is asked to read about this far ahead of the frame
  // being cut (see FramePipeline.cpp).
  std::uint64_t ReadAheadBytes = std::uint64_t{64} << 20;
};

class TFrameCutter {
 public:
  TFrameCutter(TVideoSource& reader, const TCutSettings& settings);

  // True when cutters may work on several frames of the reader's video at once.
  static bool ConcurrentUse(const TVideoSource& reader);

  void SetThreePixel(bool threePixel) { FSettings.ThreePixel = threePixel; }

  // Cuts frame `index` into `crop` (sized and formatted here) and tells in crop.Verdict what became
  // of the frame. False when the frame has no square for the output: the reader refused it, it
  // has no usable centre, or its planet runs over the edge and such frames are rejected. Throws
  // what reading throws, and std::length_error for a square too large for a bitmap.
  bool Cut(std::int32_t index, TCrop& crop);
  // Cuts the square of a frame whose place is known (from an earlier Cut), reading only the rows
  // it covers: the same square that Cut gave. Only the verdict's Index, Left, Top and Fate (Kept,
  // or Unreadable with false) are set. Throws as Cut does.
  bool CutAt(const TPlacedSquare& square, TCrop& crop);

 private:
  // Reads the stored rows [first, end) into `buffer`, of which only the pixels of columns
  // [firstColumn, endColumn) are used (the others may hold anything); a view of the picture rows
  // they hold.
  bool ReadStoredRows(std::int32_t index, int first, int end, std::int64_t firstColumn,
                      std::int64_t endColumn, std::vector<std::uint8_t>& buffer, TFrameView& view);
  // The whole of `layout`'s rows [first, end), which start `base` bytes into the frame's stored
  // data; or, when endRowByte is given, only bytes [firstRowByte, endRowByte) of each.
  bool ReadRowsOf(const TVideoLayout& layout, std::uint64_t base, std::int32_t index, int first,
                  int end, std::vector<std::uint8_t>& buffer, TFrameView& view,
                  std::uint64_t firstRowByte = 0, std::uint64_t endRowByte = 0);
  int RowsPerRead() const { return RowsPerRead(FReader.Layout()); }
  int RowsPerRead(const TVideoLayout& layout) const;
  // The rows the centring samples: the luma plane when the frames carry one, else the frame's.
  const TVideoLayout& Centred() const { return FLuma ? *FLuma : FReader.Layout(); }
  void AddSampledRow(const TFrameView& view, int y, TCentroidSums& sums);
  // The square's side, 2 × radius; throws when no bitmap can be that large.
  int SquareSide() const;
  bool CutSquare(std::int32_t index, std::int64_t left, std::int64_t top, int rowsPerRead,
                 TFrameView& view, TCrop& crop);
  TSquareRows PaletteOutputRows(int side, TCrop& crop) const;
  TSampleFormat SquareFormat() const;
  void FormCrop(TCrop& crop);
  void AddGridRow(const std::uint8_t* samples, int step, int y);
  bool PlanetCut(const TPlanetCentre& centre, bool mosaic) const;
  TPlanetCentre RegionCentre(const TPlanetCentre& sumsCentre, bool mosaic);

  TVideoSource& FReader;
  TCutSettings FSettings;
  TLevelsTable FLevels;
  TPaletteTables FPalette;
  // A palette capture's output form when its squares go straight into the crop (unjudged: the
  // quality score reads FSquare).
  std::optional<TPaletteOutput> FPaletteOutput;
  bool FGreyPalette;      // palette pixels that are their own greys
  int FDirectPixelBytes;  // how the centring samples stored rows as they lie; 0 through FGreen
  std::optional<TVideoLayout> FLuma;  // the frames' luma plane, as 8-bit grey rows
  std::vector<std::uint8_t> FRows;    // the whole frame, or one band of it
  std::vector<std::uint8_t> FGreen;   // a sampled row's 8-bit view, for samples read through one
  TSquare FSquare;                    // the square at the input's depth
  std::vector<std::uint16_t> FDebayered;  // a mosaic square's colours, for its colour view
  // The 8-bit samples the centring visits (every second column and row), or with a measured
  // threshold the planet's samples (1) among them.
  std::vector<std::uint8_t> FGrid;
  int FGridWidth = 0, FGridHeight = 0;
  std::vector<std::uint8_t> FBrightness;  // the square's brightness for its quality score
  // The planet's region: with a measured threshold found on the frame's grid at full depth
  // (FFull), whose planet samples are then 1 in FGrid; else on FGrid itself.
  TPlanetRegions FRegions;
  TBrightnessGrid FFull;
  std::int32_t FEdgeThreshold = 0;  // what the edge test takes for the planet in FGrid
  TRegion FPlanet;                  // the last frame's planet region, when it was found as one
  bool FHasPlanet = false;

 public:
  // The planet's region in the last frame cut (in grid samples: every second pixel; a mosaic's
  // cell stands for the middle of its four samples), when Cut found it as a region: always with
  // a measured threshold, else only in frames with several regions. For drawing its outline.
  const TRegion* LastPlanet() const { return FHasPlanet ? &FPlanet : nullptr; }
  // The last frame's planet samples (1, others 0) on the grid ((width + 1) / 2 samples a row),
  // when the threshold was measured and PlanetMask or RejectPartial asked for them.
  const std::vector<std::uint8_t>& LastPlanetMask() const { return FGrid; }
};
