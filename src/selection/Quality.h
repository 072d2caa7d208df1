// How sharp the planet of a frame is: a score for ranking the frames of one capture, so that the
// sharpest can be kept.
//
// The measure. Every stage works on pixels two apart, so that the square falls into four
// interleaved grids (even and odd columns by even and odd rows) that share no pixel:
//  1. a light blur, 1 2 1 across and down, which takes most of the pixel-to-pixel noise;
//  2. the Laplacian of the blurred grid (its four neighbours less four times the pixel): large at
//     fine detail and a crisp limb, small where seeing has spread them;
//  3. the mean product of each Laplacian with its right and its lower neighbour, which lie on
//     other grids. Where seeing leaves detail, neighbouring Laplacians agree and the mean is large.
//     The sensor's noise is independent from pixel to pixel, so it adds nothing to the mean, only
//     scatter; a hot pixel shows in one grid and hardly at all. (The mean square of a single
//     Laplacian would rank a noisy frame, and a frame dimmed by cloud, too high.)
//  4. That mean less three standard errors of it (taken from how the sums over blocks of 8 × 8
//     pixels scatter, as neighbouring products share pixels), so that a frame whose detail cannot
//     be told from its noise (a planet all but hidden by cloud) scores 0 and not at random.
// The score is the square root of what is left, divided by 16 (the blur's gain) and by the
// planet's contrast in the square: the square root of the covariance of neighbouring samples,
// which, like the detail, grows in step with the light and takes in no noise. So a frame that a
// thin cloud dims to half is ranked by its detail, not by its light, and neither the sky's glow
// nor the camera's depth (8 bits, or 12 bits in 16) changes the score. A flat square scores 0.
//
// Only the part of the square that lies inside the frame is looked at: the caller names it, and
// the black border where the square leaves the frame (whose edge would look sharper than any
// planet) is never read. The score depends on the pixels alone, so it is the same on any thread.
// It costs about 0.4 ns a pixel of 8-bit samples with 256-bit vectors (QualityAvx2.h), about two
// for 16-bit samples or without those vectors (bench/QualityBench.cpp).
#pragma once

#include <cstdint>

#include "selection/MonoPlane.h"

// The score of `square` over its part `inside` (clipped to the square). `maxValue` is the largest
// value a sample can take (4095 for a 12-bit camera); larger samples count as it. 0 when the part
// is smaller than 10 × 10 pixels or flat.
double QualityScore(const TMonoPlane<std::uint8_t>& square, const TPixelRect& inside);
double QualityScore(const TMonoPlane<std::uint16_t>& square, const TPixelRect& inside,
                    std::uint32_t maxValue = 65535);
