// Whether the planet is cut by the edge of the frame: such a frame is no use to a stacker, and
// the centre found in it is the centre of the part that shows.
//
// The test looks at the frame's outermost rows and columns themselves, every `step` pixels along
// them, for runs of samples above the centring's threshold. A run of fewer than three samples is a
// hot pixel or noise, not a planet. A longer run is the planet's own when the way from its middle
// to the planet's centre runs over the planet: no stretch of it below the threshold longer than a
// quarter of the way (dark belts and the gaps of rings are shorter; the sky between a moon and
// its planet is not). So a moon or a star at the edge, a hot column, or a few bright pixels do not
// count; a planet whose limb touches the edge anywhere does, also when its centre still lies far
// enough inside for the centring.
//
// Only the four edges and one line per long run are read: a few thousand samples a frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "selection/MonoPlane.h"

// True when the planet centred at (centreX, centreY) reaches the edge of `frame` (8-bit
// brightness). `step` is the spacing of the samples along the edges and the way in (the
// centring's, 2 for a full frame); values below 1 count as 1.
bool PlanetCutByEdge(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
                     double centreX, double centreY);

// The same on any plane of 8-bit brightness: `frame.At(x, y)` gives a sample, `frame.Width` ×
// `frame.Height` of them (a view that works the samples out where the frame lies, say).
template <typename TPlane>
bool PlanetCutByEdgeOf(const TPlane& frame, int step, std::int32_t threshold, double centreX,
                       double centreY);

namespace partial_planet_detail {

// Runs shorter than this many samples are hot pixels or noise.
inline constexpr int kShortestRun = 3;

struct TPoint {
  int X, Y;
};

// True when the way from `from` to the centre lies on the planet: no stretch of it below the
// threshold longer than a quarter of it.
template <typename TPlane>
bool WayOnPlanet(const TPlane& frame, int step, std::int32_t threshold, TPoint from, double centreX,
                 double centreY) {
  const double dx = centreX - from.X, dy = centreY - from.Y;
  const int count = static_cast<int>(std::ceil(std::hypot(dx, dy) / step)) + 1;
  int gap = 0, longestGap = 0;
  for (int k = 0; k < count; ++k) {
    const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
    const int x = std::clamp(static_cast<int>(std::lround(from.X + dx * t)), 0, frame.Width - 1);
    const int y = std::clamp(static_cast<int>(std::lround(from.Y + dy * t)), 0, frame.Height - 1);
    gap = frame.At(x, y) > threshold ? 0 : gap + 1;
    longestGap = std::max(longestGap, gap);
  }
  return 4 * longestGap <= count;
}

// Walks one edge line of `length` pixels, `at(i)` its i-th pixel, and tests each long run.
template <typename TPlane, typename TAt>
bool EdgeCut(const TPlane& frame, int step, std::int32_t threshold, double centreX, double centreY,
             int length, TAt at) {
  int runStart = -1, runSamples = 0;
  for (int i = 0;; i += step) {
    const bool inside = i < length;
    if (inside && frame.At(at(i).X, at(i).Y) > threshold) {
      if (runSamples++ == 0) runStart = i;
      continue;
    }
    if (runSamples >= kShortestRun) {
      const int middle = runStart + (runSamples - 1) / 2 * step;
      if (WayOnPlanet(frame, step, threshold, at(middle), centreX, centreY)) return true;
    }
    runSamples = 0;
    if (!inside) return false;
  }
}

}  // namespace partial_planet_detail

template <typename TPlane>
bool PlanetCutByEdgeOf(const TPlane& frame, int step, std::int32_t threshold, double centreX,
                       double centreY) {
  if (frame.Width <= 0 || frame.Height <= 0) return false;
  step = std::clamp(step, 1, std::max(frame.Width, frame.Height));
  threshold = std::clamp<std::int32_t>(threshold, -1, 255);
  if (!std::isfinite(centreX) || !std::isfinite(centreY)) return false;
  centreX = std::clamp(centreX, 0.0, frame.Width - 1.0);
  centreY = std::clamp(centreY, 0.0, frame.Height - 1.0);
  const int right = frame.Width - 1, bottom = frame.Height - 1;
  auto cut = [&](int length, auto at) {
    return partial_planet_detail::EdgeCut(frame, step, threshold, centreX, centreY, length, at);
  };
  return cut(frame.Width,
             [](int i) {
               return partial_planet_detail::TPoint{i, 0};
             }) ||
         cut(frame.Width,
             [bottom](int i) {
               return partial_planet_detail::TPoint{i, bottom};
             }) ||
         cut(frame.Height,
             [](int i) {
               return partial_planet_detail::TPoint{0, i};
             }) ||
         cut(frame.Height, [right](int i) {
           return partial_planet_detail::TPoint{right, i};
         });
}
