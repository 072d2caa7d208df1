// The quality score's sums for 8-bit samples in one pass with 256-bit vectors, where the processor
// has them: under half the time that the loops written for any processor take with the same
// vectors (0.4 ns a pixel against 0.9, bench/QualityBench.cpp). The sums are the same integers,
// so the score is the same bytes.
#pragma once

#include <cstdint>

#include "selection/MonoPlane.h"
#include "selection/QualitySums.h"

namespace quality_detail {

// True when this processor can take the sums below.
bool HasVectorSums8();

// The contrast's sums and the products' blocks over the part `r` of `plane`, which lies inside it
// and is at least 2 × kReach + 2 samples across and down. Only when HasVectorSums8().
void VectorSums8(const TMonoPlane<std::uint8_t>& plane, const TPixelRect& r,
                 TContrastSums& contrast, TBlockScatter& products);

}  // namespace quality_detail
