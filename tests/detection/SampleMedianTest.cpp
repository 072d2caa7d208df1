// The median by counting is the value that ordering gives, whatever the values' span and count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detection/SampleMedian.h"

namespace {

double OrderedMedian(std::vector<std::uint16_t> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

TEST(SampleMedian, CountingGivesTheValueOrderingGives) {
  struct Case {
    std::string Name;
    int Count;
    std::function<std::uint16_t(int)> Value;  // of the i-th value
  };
  const auto noisy = [](int i, unsigned spread) {
    return static_cast<std::uint16_t>(1000 +
                                      (static_cast<unsigned>(i) * 2654435761u >> 7) % spread);
  };
  // Narrow spans are counted value by value, wide ones by bytes; few values in one set of
  // counts, many in four.
  const Case cases[] = {
      {"one value", 1, [](int) { return std::uint16_t{7}; }},
      {"all alike, many", 5001, [](int) { return std::uint16_t{65535}; }},
      {"an even count: the upper middle", 6, [](int i) { return static_cast<std::uint16_t>(i); }},
      {"a tile's sky", 101, [&](int i) { return noisy(i, 40); }},
      {"a span of exactly 1024", 300,
       [](int i) { return static_cast<std::uint16_t>(i % 2 ? 5000 : 5000 + 1023 - i % 7); }},
      {"a span of 1025", 300,
       [](int i) { return static_cast<std::uint16_t>(i % 2 ? 5000 : 5000 + 1024 - i % 7); }},
      {"a 16-bit sky, many", 20003, [&](int i) { return noisy(i, 6000); }},
      {"the whole range", 4099,
       [](int i) { return static_cast<std::uint16_t>(i % 3 == 0 ? 0 : 65535 - i % 300); }},
      {"many in one high byte, one far", 10000,
       [](int i) { return static_cast<std::uint16_t>(i == 0 ? 60000 : 0x1200 + i % 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint16_t> values;
    for (int i = 0; i < c.Count; ++i) values.push_back(c.Value(i));
    EXPECT_EQ(MedianOfSamples(values), OrderedMedian(values));
  }
  EXPECT_EQ(MedianOfSamples({}), 0);
}

}  // namespace
