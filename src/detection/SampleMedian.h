// The median of many samples or of their differences, whole numbers of 16 bits, by counting them:
// the value of rank n / 2 (the upper one of an even count), the same that ordering gives, in a
// fraction of the time even for a tile's hundred samples. 0 for none.
#pragma once

#include <cstdint>
#include <vector>

double MedianOfSamples(const std::vector<std::uint16_t>& values);
