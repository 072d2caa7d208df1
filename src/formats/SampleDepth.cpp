/*
 * Estimates how many bits 2-byte samples use from the largest value found in up to eight frames.
 * MeasureSampleDepth reads those frames in blocks of rows through the caller's callback, keeps one
 * maximum over all of them and leaves the decision to DepthForLargestSample. The layout's byte
 * order must already be right, since swapped bytes would give a false maximum.
 */
#include "formats/SampleDepth.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "formats/FrameDecode.h"

namespace {

// Frames looked at, spread evenly from the first to the last, and the bytes read at a time.
constexpr std::uint32_t FramesLookedAt = 8;
constexpr std::uint64_t ReadBytes = std::uint64_t{1} << 20;

template <bool BigEndian>
unsigned LargestIn(const std::uint8_t* row, std::size_t samples) {
  unsigned largest = 0;
  for (std::size_t i = 0; i < samples; ++i)
    largest = std::max(largest, StoredSample16(row + 2 * i, BigEndian));
  return largest;
}

}  // namespace

int DepthForLargestSample(unsigned largest, int declared) {
  if (largest == 0) return declared;
  const int bits = std::bit_width(largest);
  // A largest sample of 1500 needs 11 bits: a declared 12 stands, while a declared 16 becomes 11 +
  // 1 = 12. With 16 declared, a largest of 200 needs 8 bits and is raised to 9.
  if (bits == declared || bits == declared - 1) return declared;
  return std::clamp(bits + (bits & 1), 9, 16);
}

int MeasureSampleDepth(const TVideoLayout& layout, std::uint32_t frameCount, int declared,
                       const TFrameBytesReader& read) {
  if (frameCount == 0 || layout.Height <= 0 || layout.RowStride == 0) return declared;
  const std::size_t rowSamples =
      static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(layout.Samples.Planes());
  const std::uint64_t rowBytes = 2 * static_cast<std::uint64_t>(rowSamples);
  // A stride above 1 MiB divides to 0; the lower bound of 1 keeps the row loop advancing.
  const std::uint64_t rowsPerRead =
      std::clamp<std::uint64_t>(ReadBytes / layout.RowStride, 1, layout.Height);
  std::vector<std::uint8_t> buffer;
  const auto largestIn = layout.Samples.BigEndian ? LargestIn<true> : LargestIn<false>;
  unsigned largest = 0;
  const std::uint32_t looks = std::min(frameCount, FramesLookedAt);
  for (std::uint32_t k = 0; k < looks; ++k) {
    // A single look would divide by zero. 100 frames give 0, 14, 28 and so on to 99.
    const std::uint32_t frame =
        looks == 1 ? 0
                   : static_cast<std::uint32_t>(std::uint64_t{frameCount - 1} * k / (looks - 1));
    for (std::uint64_t first = 0; first < static_cast<std::uint64_t>(layout.Height);
         first += rowsPerRead) {
      const std::uint64_t rows =
          std::min<std::uint64_t>(rowsPerRead, static_cast<std::uint64_t>(layout.Height) - first);
      // The last row without its padding, so that the read stays within the frame's bytes.
      const std::uint64_t count = (rows - 1) * layout.RowStride + rowBytes;
      buffer.resize(static_cast<std::size_t>(count));
      // A failed read ends this frame only; its rows already measured still count.
      if (!read(frame, first * layout.RowStride, buffer.size(), buffer.data())) break;
      for (std::uint64_t r = 0; r < rows; ++r)
        largest = std::max(largest, largestIn(buffer.data() + r * layout.RowStride, rowSamples));
    }
  }
  return DepthForLargestSample(largest, declared);
}
