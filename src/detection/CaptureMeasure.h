// The threshold and the square's size, measured once per capture on a few frames spread through
// it, so that nobody has to choose them:
// - the sky: a plane fitted to the medians of tiles of the frame, the tiles that hold the object
//   left out (a pedestal and a gradient are the sky's, not the planet's);
// - the noise: from the differences between neighbouring samples, which no gradient and no
//   object wider than a few samples disturbs;
// - the threshold: Sigmas noises above the sky, so that the noise of a frame of millions of
//   samples never crosses it, but at most a sixth of the object's brightest light above the sky,
//   so that the limb of a dim planet does;
// - hot columns: those above the threshold down nearly their whole length;
// - the weights of the centre: each sample's light above the sky, up to half the object's mean
//   light in the frame (the disk weighs evenly, its blurred limb places it);
// - the radius: the object's extent from its centre (rings included), the largest in the frames
//   measured, plus a margin for its wobble, rounded up to a multiple of 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detection/PlanetRegion.h"
#include "formats/VideoSource.h"

struct TCaptureMeasure {
  bool Found = false;  // an object was seen in a frame measured; else the radius is a guess
  int FullScale = 255;
  TSkyPlane Sky;        // in grid units (every second pixel)
  double SkyLevel = 0;  // at the middle of the frame
  double Noise = 0;     // of one grid sample
  double Above = 0;     // the threshold above the sky
  int Radius = 0;
  double Extent = 0;  // the object's typical extent from its centre, in pixels (0: none seen)
  int MinArea = 1;    // the fewest grid samples a frame's planet region may have
  // Grid columns that shine above the threshold down nearly all their length in most frames
  // measured: hot columns of the sensor, given their neighbours' mean before the planet is found.
  std::vector<int> HotColumns;
  int FramesMeasured = 0;

  // How far inside the frame's edges a centre must lie: 40 pixels, or for a small object its
  // extent (a small planet close to the edge is still whole; a sliver of one is not a centre).
  double CentreMargin() const;

  // The threshold in the capture's units, at the middle of the frame.
  int Threshold() const;
  // The settings that find the planet in a frame's grid.
  TRegionSettings RegionSettings() const;
};

struct TMeasureSettings {
  double Sigmas = 6;           // the threshold above the sky, in noises
  double PeakShare = 1.0 / 6;  // ... and at most this share of the object's brightest light
  // ... and at least this share of it: a compressed video's encoder flattens the sky, whose noise
  // then tells nothing, and the ghost of a planet behind cloud would pass for the planet.
  double PeakFloor = 1.0 / 20;
  int MostFrames = 10;         // frames measured at most
  int FramesPerMeasured = 40;  // one measured frame for this many in the capture
};

// Measures the open capture. Frames that cannot be read are passed over. Throws what reading
// throws.
TCaptureMeasure MeasureCapture(TVideoSource& video, const TMeasureSettings& settings = {});

// The frames measured in a capture of `frames` frames: spread evenly, the first and last included.
std::vector<std::int32_t> FramesToMeasure(std::uint32_t frames, const TMeasureSettings& settings);

// The radius for an object whose largest extent from its centre is `extent` pixels: that plus a
// margin for its wobble (a tenth, at least 6 pixels), rounded up to a multiple of 4, from 16 to
// `largest`.
int RadiusForExtent(double extent, int largest);
