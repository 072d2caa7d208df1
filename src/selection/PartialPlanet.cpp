/*
 * Runs the header's edge test on a plane in memory; without samples, nothing is cut.
 */
#include "selection/PartialPlanet.h"

bool PlanetCutByEdge(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
                     double centreX, double centreY) {
  if (frame.Base == nullptr) return false;
  return PlanetCutByEdgeOf(frame, step, threshold, centreX, centreY);
}
