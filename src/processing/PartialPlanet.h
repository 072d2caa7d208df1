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

#include <cstdint>

#include "processing/MonoPlane.h"

// True when the planet centred at (centreX, centreY) reaches the edge of `frame` (8-bit
// brightness). `step` is the spacing of the samples along the edges and the way in (the
// centring's, 2 for a full frame); values below 1 count as 1.
bool PlanetCutByEdge(const TMonoPlane<std::uint8_t>& frame, int step, std::int32_t threshold,
                     double centreX, double centreY);
