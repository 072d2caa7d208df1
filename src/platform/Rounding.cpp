/*
 * Floors the value, then steps up by the remaining fraction, after settling NaN and out-of-range
 * input that the integer cast cannot take.
 */
#include "platform/Rounding.h"

#include <cmath>
#include <limits>

std::int32_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  const double below = std::floor(value);
  const double fraction = value - below;  // exact for doubles in the int32 range
  auto rounded = static_cast<std::int64_t>(below);
  // -2.5 floors to -3, which is odd, so it steps up to -2.
  if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
  return static_cast<std::int32_t>(rounded);
}
