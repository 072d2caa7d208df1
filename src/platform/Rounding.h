// Rounding as every conversion of a measured value to a pixel or a sample does it.
#pragma once

#include <cstdint>

// Rounds to the nearest integer, an exact half going to the even neighbour (100.5 gives 100,
// 101.5 gives 102); clamped to the 32-bit range, NaN gives 0.
std::int32_t RoundHalfEven(double value);
