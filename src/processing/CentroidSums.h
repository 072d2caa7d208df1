// The sums behind the planet's centre: the weight and the two moments of the sampled green values
// above the threshold, every second row from row 0 and every second column from column 2 up to the
// largest even column at most width − 5. Rows may be added in any order (a frame read in bands);
// the sums are exact integers, so the order never shows in the centre.
#pragma once

#include <cstdint>

#include "processing/FrameView.h"

struct TPlanetCentre {
  bool Valid = false;
  bool Found = false;  // something lay above the threshold (X and Y hold its centre)
  double X = 0;
  double Y = 0;
};

class TCentroidSums {
 public:
  // For frames shaped like `frame` (its width, height and pixel bytes). With `threePixel` each
  // sample is the rounded average of the green values at x − 1, x and x + 1.
  TCentroidSums(const TFrameView& frame, std::int32_t threshold, bool threePixel);

  static bool Sampled(int y) { return (y & 1) == 0; }
  // Adds picture row y of `view` (a sampled row the view holds).
  void AddRow(const TFrameView& view, int y);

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
  std::int64_t FWeight = 0;
  std::int64_t FMomentX = 0;
  std::int64_t FMomentY = 0;
};
