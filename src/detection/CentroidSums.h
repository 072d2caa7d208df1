// The sums behind the planet's centre: the weight and the two moments of the sampled green values
// above the threshold, every second row from row 0 and every second column from column 2 up to the
// largest even column at most width − 5. Rows may be added in any order (a frame read in bands);
// the sums are exact integers, so the order never shows in the centre.
#pragma once

#include <cstdint>

#include "platform/FrameView.h"

struct TPlanetCentre {
  bool Valid = false;
  bool Found = false;  // something lay above the threshold (X and Y hold its centre)
  double X = 0;
  double Y = 0;
};

// How far inside every edge a centre must lie to be valid, unless told otherwise.
inline constexpr double kCentreMargin = 40.0;

// A centre found at (x, y) in a frame of width × height pixels: valid when it lies at least
// `margin` pixels inside every edge.
TPlanetCentre PlanetCentreAt(double x, double y, int width, int height,
                             double margin = kCentreMargin);

// How the samples of a mosaic are stored, for summing its 2 × 2 cells: 1 or 2 bytes a sample, the
// order of 2-byte ones, and the shift that brings the sum of a cell's four samples to 8 bits (a sum
// that stays above 255 after it counts as 255).
struct TCellSamples {
  int Bytes = 1;
  bool BigEndian = false;
  int Shift = 2;
};

class TCentroidSums {
 public:
  // Which vectors sum the samples: the widest the processor has, or 128-bit ones (so that tests
  // reach both on any processor).
  enum class TVectors { Widest, Narrow };

  // For frames shaped like `frame` (its width, height and pixel bytes). With `threePixel` each
  // sample is the rounded average of the green values at x − 1, x and x + 1.
  TCentroidSums(const TFrameView& frame, std::int32_t threshold, bool threePixel,
                TVectors vectors = TVectors::Widest);

  static bool Sampled(int y) { return (y & 1) == 0; }
  // Adds picture row y of `view` (a sampled row the view holds).
  void AddRow(const TFrameView& view, int y);

  // Adds the row of 2 × 2 cells of a mosaic whose top rows are `top` and `below` (stored rows),
  // the top one picture row y: each sample is the 8-bit brightness of the cell at its column, and
  // the cell's top-left pixel stands for it (see Centre). The same sums as AddRow over a row that
  // holds each cell's brightness at both its columns, without making that row.
  void AddCells(const std::uint8_t* top, const std::uint8_t* below, int y,
                const TCellSamples& cells);

  // The weighted centre (0, 0 when nothing is above the threshold), valid when it lies at least
  // 40 pixels inside every edge. `offset` is added to both coordinates first: samples that stand
  // for 2 × 2 cells of a mosaic, added at the cell's top-left pixel, have their centre half a pixel
  // further right and down.
  TPlanetCentre Centre(double offset = 0) const;

 private:
  int FWidth;
  int FHeight;
  int FPixelBytes;
  int FSamples;             // sampled columns per row
  std::int32_t FThreshold;  // clamped to -1 .. 255: the same test for every byte value
  bool FThreePixel;
  bool FWideVectors;  // the processor has 256-bit integer vectors
  std::int64_t FWeight = 0;
  std::int64_t FMomentX = 0;
  std::int64_t FMomentY = 0;

  void Add(std::int64_t weight, std::int64_t moment, int y);
};
