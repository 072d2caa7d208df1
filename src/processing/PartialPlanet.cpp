#include "processing/PartialPlanet.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs shorter than this many samples are hot pixels or noise.
constexpr int kShortestRun = 3;

struct TPoint {
  int X, Y;
};

// True when the way from `from` to the centre lies on the planet: no stretch of it below the
// threshold longer than a quarter of it.
bool WayOnPlanet(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
                 TPoint from, double centreX, double centreY) {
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
template <typename TAt>
bool EdgeCut(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
             double centreX, double centreY, int length, TAt at) {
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

}  // namespace

bool PlanetCutByEdge(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
                     double centreX, double centreY) {
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Base == nullptr) return false;
  step = std::clamp(step, 1, std::max(frame.Width, frame.Height));
  threshold = std::clamp<std::int32_t>(threshold, -1, 255);
  if (!std::isfinite(centreX) || !std::isfinite(centreY)) return false;
  centreX = std::clamp(centreX, 0.0, frame.Width - 1.0);
  centreY = std::clamp(centreY, 0.0, frame.Height - 1.0);
  const int right = frame.Width - 1, bottom = frame.Height - 1;
  auto cut = [&](int length, auto at) {
    return EdgeCut(frame, step, threshold, centreX, centreY, length, at);
  };
  return cut(frame.Width,
             [](int i) {
               return TPoint{i, 0};
             }) ||
         cut(frame.Width,
             [bottom](int i) {
               return TPoint{i, bottom};
             }) ||
         cut(frame.Height,
             [](int i) {
               return TPoint{0, i};
             }) ||
         cut(frame.Height, [right](int i) {
           return TPoint{right, i};
         });
}
