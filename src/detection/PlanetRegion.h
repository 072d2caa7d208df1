// The planet's own region in a frame: the samples of a grid (every second column and row) that lie
// above the sky by more than a threshold, joined into regions of touching samples (diagonals
// included). The planet is the region with the most light above the sky that is shaped like one
// (a hot pixel, a hot column or a row of them is not) and no smaller than asked. Its centre weighs
// each sample by its light above the sky, so that isolated hot pixels, noise and faint moons, which
// make regions of their own, never pull it.
#pragma once

#include <cstdint>
#include <vector>

// The sky's level over the frame as a plane, in the grid's units: Level + SlopeX · gx + SlopeY · gy
// at grid sample (gx, gy). Flat and 0 for a threshold on the samples themselves.
struct TSkyPlane {
  double Level = 0, SlopeX = 0, SlopeY = 0;
  double At(double gx, double gy) const { return Level + SlopeX * gx + SlopeY * gy; }
};

struct TRegionSettings {
  TSkyPlane Sky;
  double Above = 0;  // a sample counts when it lies more than this above the sky
  int MinArea = 1;   // the fewest samples a planet's region has
  // When above 0, no sample weighs more than this share of the planet's mean light in the frame:
  // inside its disk every sample then weighs alike, so that belts, spots and seas never pull the
  // centre, while the blurred limb still places it to a fraction of a sample.
  double CeilingShare = 0;
  // Only grid columns [FirstColumn, EndColumn) are looked at; EndColumn < 0 means all.
  int FirstColumn = 0;
  int EndColumn = -1;
};

// A region's measures, in grid samples (the centre in grid coordinates).
struct TRegion {
  std::int64_t Area = 0;
  double Weight = 0;                             // the light above the sky
  double X = 0, Y = 0;                           // weighed by the light, up to the ceiling
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // its bounding box, inclusive
  double Peak = 0;  // its brightest sample above the sky (measured for the planet of a result)
  // At least three samples across both ways, and filling a fifth of its bounding box at least (a
  // disk fills four fifths, a ringed planet more than half; a hot column and a hot row crossing
  // it do not).
  bool PlanetShaped() const {
    const std::int64_t width = Right - Left + 1, height = Bottom - Top + 1;
    return width >= 3 && height >= 3 && 5 * Area >= width * height;
  }
};

struct TRegionResult {
  int Regions = 0;     // of any shape and size
  bool Found = false;  // a planet-shaped region of MinArea or more
  TRegion Planet;      // when Found
};

// One per thread: keeps its buffers from frame to frame.
class TPlanetRegions {
 public:
  // The regions of a grid of `width` × `height` samples (`stride` apart from row to row). With
  // `mask`, the planet's samples are 1 in it and all others 0 (resized to the grid).
  template <typename TSample>
  TRegionResult Find(const TSample* samples, std::ptrdiff_t stride, int width, int height,
                     const TRegionSettings& settings, std::vector<std::uint8_t>* mask = nullptr);

 private:
  struct TRun {
    int Row, First, Last;  // samples First to Last of the row, inclusive
    int Parent;
  };
  int Root(int run);
  TRegionResult FinishMask(const TRegionResult& result, int planet, int width, int height,
                           std::vector<std::uint8_t>* mask);
  void Join(int a, int b);

  std::vector<TRun> FRuns;
  std::vector<TRegion> FSums;
  std::vector<double> FMomentX, FMomentY;
  std::vector<double> FColumnSky;
};

extern template TRegionResult TPlanetRegions::Find(const std::uint8_t*, std::ptrdiff_t, int, int,
                                                   const TRegionSettings&,
                                                   std::vector<std::uint8_t>*);
extern template TRegionResult TPlanetRegions::Find(const std::uint16_t*, std::ptrdiff_t, int, int,
                                                   const TRegionSettings&,
                                                   std::vector<std::uint8_t>*);
