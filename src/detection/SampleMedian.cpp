#include "detection/SampleMedian.h"

#include <algorithm>
#include <array>

namespace {

// Counts `values` by their bin (`binOf`, below `bins`) and tells the bin of the value of `rank`,
// which it leaves as that value's rank within its bin. Four sets of counts taken in turn, so that
// a count need not wait for the one before (most values fall in few bins).
template <typename TBinOf>
unsigned BinOfRank(const std::vector<std::uint16_t>& values, unsigned bins, const TBinOf& binOf,
                   std::size_t& rank) {
  constexpr unsigned MostBins = 1024;
  std::array<std::uint32_t, 4 * MostBins> counts;
  std::uint32_t* count[4] = {counts.data(), counts.data() + MostBins, counts.data() + 2 * MostBins,
                             counts.data() + 3 * MostBins};
  for (std::uint32_t* c : count) std::fill_n(c, bins, 0u);
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) ++count[k][binOf(values[i + k])];
  for (; i < n; ++i) ++count[0][binOf(values[i])];
  for (unsigned bin = 0;; ++bin) {
    const std::size_t inBin = count[0][bin] + count[1][bin] + count[2][bin] + count[3][bin];
    if (rank < inBin) return bin;
    rank -= inBin;
  }
}

}  // namespace

// Values that span up to 1024 (a tile's sky, the differences of neighbours) are counted each;
// others by their high byte first, then by their low byte among those that share it (values of
// another high byte are counted at 256, past every low byte, and never reached).
double MedianOfSamples(const std::vector<std::uint16_t>& values) {
  if (values.empty()) return 0;
  std::uint16_t least = values[0], most = values[0];
  for (const std::uint16_t v : values) {  // a loop the compiler makes into vectors
    least = std::min(least, v);
    most = std::max(most, v);
  }
  const unsigned first = least, span = most - first + 1u;
  std::size_t rank = values.size() / 2;
  if (span <= 1024)
    return first + BinOfRank(
                       values, span, [first](std::uint16_t v) { return v - first; }, rank);
  const unsigned high = BinOfRank(
      values, 256, [](std::uint16_t v) { return v >> 8u; }, rank);
  const unsigned low = BinOfRank(
      values, 257, [high](std::uint16_t v) { return v >> 8 == high ? v & 0xFFu : 256u; }, rank);
  return static_cast<double>(high << 8 | low);
}
