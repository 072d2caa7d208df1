// The integer sums the quality score is made of (Quality.h tells the measure), and how they become
// the score. Kept apart from the loops that take them, so that a loop written for one kind of
// processor gives the very same score: every sum is an exact integer, whatever order it is added
// in, and the few steps in floating point all happen here, in one order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quality_detail {

// The blur and the Laplacian each reach two pixels out.
inline constexpr int kReach = 4;
// Products are summed in blocks of kBlock × kBlock to tell how they scatter.
inline constexpr int kBlockBits = 3;
inline constexpr int kBlock = 1 << kBlockBits;

// Sums over the part's samples (clamped to the largest value): all of them, those of the first and
// last column and row, and the products of neighbours across and down. All are sums of
// non-negative terms; 64 bits hold them for any plane that fits in memory.
struct TContrastSums {
  std::uint64_t All = 0, FirstColumn = 0, LastColumn = 0, FirstRow = 0, LastRow = 0;
  std::uint64_t Across = 0, Down = 0;
};

// The planet's contrast in a part of `width` × `height` samples: the square root of the covariance
// of neighbouring samples (across and down). It grows in step with the light, whatever the sky
// adds to every sample, and as the noise of neighbours is independent, the noise adds nothing to
// it. (The mean less a low percentile would take in the noise of the sky, and mark a dimmed frame
// down.)
inline double Contrast(const TContrastSums& s, int width, int height) {
  // The covariance of the pairs (a, b): mean of a·b less the product of the means.
  const auto covariance = [](std::uint64_t products, std::uint64_t firsts, std::uint64_t seconds,
                             double pairs) {
    return static_cast<double>(products) / pairs -
           static_cast<double>(firsts) / pairs * (static_cast<double>(seconds) / pairs);
  };
  const double acrossPairs = static_cast<double>(width - 1) * height;
  const double downPairs = static_cast<double>(width) * (height - 1);
  const double sum =
      covariance(s.Across, s.All - s.LastColumn, s.All - s.FirstColumn, acrossPairs) +
      covariance(s.Down, s.All - s.LastRow, s.All - s.FirstRow, downPairs);
  return sum > 0 ? std::sqrt(sum / 2) : 0.0;
}

// How many products a block of Laplacian columns [first, end) of a row of `width` holds over
// `rows` rows, `rowsWithAbove` of which have a row above: every row gives a product with the
// right neighbour but in the last column; rows after the first also one with the row above.
inline std::int64_t BlockCount(std::int64_t rows, std::int64_t rowsWithAbove, int first, int end,
                               int width) {
  return rows * ((end - first) - (end == width ? 1 : 0)) + rowsWithAbove * (end - first);
}

struct TProducts {
  double Mean = 0;
  double StandardError = 0;
};

// The mean of the products and its standard error. Neighbouring products share pixels, so they
// are not independent; blocks of them some pixels apart nearly are. So the error follows from how
// the block sums scatter about the mean (the error of a mean over clusters). Blocks come in rows
// of blocks, and left to right in each.
class TBlockScatter {
 public:
  void Add(std::int64_t blockSum, std::int64_t blockCount) {
    if (blockCount == 0) return;
    const double sum = static_cast<double>(blockSum), count = static_cast<double>(blockCount);
    FTotal += sum;
    FCount += count;
    FSumSquares += sum * sum;
    FSumTimesCount += sum * count;
    FCountSquares += count * count;
    ++FBlockCount;
  }
  TProducts Result() const {
    TProducts result;
    if (FCount == 0) return result;
    result.Mean = FTotal / FCount;
    if (FBlockCount < 2) return result;
    const double m = result.Mean;
    const double scatter =
        std::max(0.0, FSumSquares - 2 * m * FSumTimesCount + m * m * FCountSquares);
    result.StandardError =
        std::sqrt(scatter * FBlockCount / (FBlockCount - 1)) / static_cast<double>(FCount);
    return result;
  }

 private:
  double FTotal = 0, FCount = 0, FSumSquares = 0, FSumTimesCount = 0, FCountSquares = 0;
  int FBlockCount = 0;
};

}  // namespace quality_detail
