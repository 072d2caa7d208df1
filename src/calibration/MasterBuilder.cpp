#include "calibration/MasterBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "calibration/CalibrationError.h"
#include "calibration/Parts.h"
#include "calibration/SampleRows.h"
#include "platform/LargeBuffer.h"

namespace {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Twice the lanes where the processor has 256-bit vectors.
#define VORLISK_COMBINE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORLISK_COMBINE_CLONES
#endif

constexpr std::size_t MaxFrames = 65535;
// The frames whose median sets the first centre, and the pixels handled together.
constexpr std::size_t Looked = 15;
constexpr std::size_t Stretch = 1024;

// Per pixel: the sum and number of the samples within `limit` of `centre`, and (when `squares` is
// given) the sum of their squared distances from it. Whole numbers where they can be, one frame
// after another, so that the loop runs over contiguous pixels and the compiler vectorises it. The
// sums hold 32 bits: at most 65535 samples of at most 16 bits.
template <bool WithSquares>
inline void KeptSumsOf(const std::uint16_t* samples, std::size_t frames, std::size_t stride,
                       std::size_t pixels, const std::int32_t* centre, const std::int32_t* limit,
                       std::uint32_t* sum, std::uint32_t* count, float* squares) {
  std::fill(sum, sum + pixels, 0u);
  std::fill(count, count + pixels, 0u);
  if (WithSquares) std::fill(squares, squares + pixels, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint16_t* v = samples + f * stride;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::int32_t d = static_cast<std::int32_t>(v[p]) - centre[p];
      const std::int32_t distance = d < 0 ? -d : d;
      const std::uint32_t kept = distance <= limit[p] ? 1u : 0u;
      sum[p] += kept * v[p];
      count[p] += kept;
      if (WithSquares)
        squares[p] +=
            static_cast<float>(static_cast<std::int32_t>(kept) * d) * static_cast<float>(d);
    }
  }
}

// The pixels go in stretches whose sums stay in the cache while every frame adds to them.
VORLISK_COMBINE_CLONES
void KeptSums(const std::uint16_t* samples, std::size_t frames, std::size_t stride,
              std::size_t pixels, const std::int32_t* centre, const std::int32_t* limit,
              std::uint32_t* sum, std::uint32_t* count, float* squares) {
  for (std::size_t first = 0; first < pixels; first += Stretch) {
    const std::size_t n = std::min(Stretch, pixels - first);
    if (squares)
      KeptSumsOf<true>(samples + first, frames, stride, n, centre + first, limit + first,
                       sum + first, count + first, squares + first);
    else
      KeptSumsOf<false>(samples + first, frames, stride, n, centre + first, limit + first,
                        sum + first, count + first, nullptr);
  }
}

// Sorts values[0, n) of each of `pixels` pixels, held value by value (values[k][p]): an odd-even
// transposition network, whose steps are the same for every pixel, so that the compiler runs it
// over many pixels at once. At most Looked values: about a hundred steps.
inline void SortEachPixel(std::uint16_t (*values)[Stretch], std::size_t n, std::size_t pixels) {
  for (std::size_t round = 0; round < n; ++round)
    for (std::size_t k = round & 1; k + 1 < n; k += 2) {
      std::uint16_t* a = values[k];
      std::uint16_t* b = values[k + 1];
      for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint16_t low = std::min(a[p], b[p]), high = std::max(a[p], b[p]);
        a[p] = low;
        b[p] = high;
      }
    }
}

// The first limits around the median of up to Looked frames spread through the capture, with the
// spread of those frames about it (1.4826 × their median distance from it): the mean and
// deviation of all the samples would let an outlier through (one in ten lies less than 3 of the
// deviations it makes itself from their mean). One unit more keeps samples that only the rounding
// to whole values set apart.
VORLISK_COMBINE_CLONES
void MedianCentres(const std::uint16_t* samples, std::size_t frames, std::size_t stride,
                   std::size_t pixels, float kappa, std::int32_t* centre, std::int32_t* limit) {
  const std::size_t looked = std::min(frames, Looked);
  const auto values = std::make_unique_for_overwrite<std::uint16_t[][Stretch]>(looked);
  for (std::size_t first = 0; first < pixels; first += Stretch) {
    const std::size_t n = std::min(Stretch, pixels - first);
    for (std::size_t k = 0; k < looked; ++k)
      std::copy_n(samples + (k * frames / looked) * stride + first, n, values[k]);
    SortEachPixel(values.get(), looked, n);
    const std::uint16_t* median = values[looked / 2];
    for (std::size_t p = 0; p < n; ++p) centre[first + p] = median[p];
    for (std::size_t k = 0; k < looked; ++k)
      for (std::size_t p = 0; p < n; ++p) {
        const std::int32_t d = static_cast<std::int32_t>(values[k][p]) - centre[first + p];
        values[k][p] = static_cast<std::uint16_t>(d < 0 ? -d : d);
      }
    SortEachPixel(values.get(), looked, n);
    const std::uint16_t* spread = values[looked / 2];
    for (std::size_t p = 0; p < n; ++p)
      limit[first + p] =
          static_cast<std::int32_t>(kappa * 1.4826f * static_cast<float>(spread[p])) + 1;
  }
}

// CombineSamples over `pixels` pixels of frames `stride` samples apart.
void CombineRange(const std::uint16_t* samples, std::size_t frames, std::size_t stride,
                  std::size_t pixels, float kappa, float* out) {
  if (frames <= 2) {  // too few samples to tell an outlier: their mean
    for (std::size_t p = 0; p < pixels; ++p) {
      double total = 0;
      for (std::size_t f = 0; f < frames; ++f) total += samples[f * stride + p];
      out[p] = static_cast<float>(total / static_cast<double>(frames));
    }
    return;
  }
  const auto centre = std::make_unique_for_overwrite<std::int32_t[]>(pixels);
  const auto limit = std::make_unique_for_overwrite<std::int32_t[]>(pixels);
  const auto sum = std::make_unique_for_overwrite<std::uint32_t[]>(pixels);
  const auto count = std::make_unique_for_overwrite<std::uint32_t[]>(pixels);
  const auto squares = std::make_unique_for_overwrite<float[]>(pixels);
  MedianCentres(samples, frames, stride, pixels, kappa, centre.get(), limit.get());
  // Then around the mean of the samples kept, with their deviation (from their distances to the
  // first centre).
  KeptSums(samples, frames, stride, pixels, centre.get(), limit.get(), sum.get(), count.get(),
           squares.get());
  for (std::size_t p = 0; p < pixels; ++p) {
    const double n = count[p];
    const double mean = sum[p] / n;  // the median is always kept
    const double shift = mean - centre[p];
    const double variance = n > 1 ? std::max(squares[p] / n - shift * shift, 0.0) * n / (n - 1) : 0;
    centre[p] = static_cast<std::int32_t>(std::lround(mean));
    // Half a unit more for the rounding of the centre.
    limit[p] = static_cast<std::int32_t>(kappa * std::sqrt(variance) + 0.5 + 0.5);
    out[p] = static_cast<float>(mean);
  }
  KeptSums(samples, frames, stride, pixels, centre.get(), limit.get(), sum.get(), count.get(),
           nullptr);
  for (std::size_t p = 0; p < pixels; ++p)
    if (count[p] > 0) out[p] = static_cast<float>(static_cast<double>(sum[p]) / count[p]);
}

}  // namespace

void CombineSamples(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
                    float kappa, float* out) {
  CombineRange(samples, frames, pixels, pixels, kappa, out);
}

TMasterFrame BuildMaster(TVideoSource& capture, const std::string& name,
                         const TMasterBuild& build) {
  const TVideoLayout& layout = capture.Layout();
  if (!layout.Problem.empty())
    throw ECalibration(fmt::format("{} cannot be read: {}", name, layout.Problem));
  if (!layout.Samples.GreySamples())
    throw ECalibration(fmt::format(
        "{} holds colour pixels, not raw mono or mosaic samples: it cannot make a master", name));
  const std::uint32_t count = capture.FrameCount();
  std::vector<std::int32_t> usable;
  for (std::uint32_t i = 0; i < count && i <= 0x7FFFFFFFu; ++i)
    if (capture.FrameReadable(static_cast<std::int32_t>(i)))
      usable.push_back(static_cast<std::int32_t>(i));
  if (usable.empty())
    throw ECalibration(fmt::format("{} has no usable frame to make a master from", name));
  // The sums hold at most 65535 samples a pixel: a longer capture gives as many frames spread
  // through it, far more than a master's noise needs.
  if (usable.size() > MaxFrames) {
    std::vector<std::int32_t> spread(MaxFrames);
    for (std::size_t k = 0; k < MaxFrames; ++k) spread[k] = usable[k * usable.size() / MaxFrames];
    usable = std::move(spread);
  }

  const int width = layout.Width, height = layout.Height;
  const std::size_t rowSamples = static_cast<std::size_t>(width);
  const std::uint64_t perRow = static_cast<std::uint64_t>(width) * usable.size();
  const int bandRows = static_cast<int>(
      std::clamp<std::uint64_t>(build.SamplesHeld / std::max<std::uint64_t>(perRow, 1), 1,
                                static_cast<std::uint64_t>(height)));
  const std::size_t bandPixels = rowSamples * static_cast<std::size_t>(bandRows);

  TMasterFrame master;
  master.Width = width;
  master.Height = height;
  master.Pattern =
      layout.Samples.Kind == TSampleKind::Bayer ? layout.Samples.Pattern : TBayerPattern::None;
  master.Source = name;
  master.Frames = static_cast<std::uint32_t>(usable.size());
  master.Pixels.resize(rowSamples * static_cast<std::size_t>(height));

  const std::uint64_t rowBytes =
      rowSamples * static_cast<std::uint64_t>(layout.Samples.SampleBytes);
  // Rows of samples in the host's order, top first and without padding go straight to their place.
  const bool asTheyLie = layout.Samples.SampleBytes == 2 && !layout.BottomUp &&
                         layout.RowStride == rowBytes &&
                         layout.Samples.BigEndian == (std::endian::native == std::endian::big);
  // The bands are shared out among threads, each with memory of its own, when the capture may be
  // read on several at once.
  const int bands = (height + bandRows - 1) / bandRows;
  const int threads =
      capture.ConcurrentFrameReads() ? std::clamp(build.Threads, 1, std::min(bands, 256)) : 1;
  ForEachPart(
      threads, static_cast<std::size_t>(bands),
      [&](int, std::size_t firstBand, std::size_t endBand) {
        const auto samples = MakeLargeBuffer<std::uint16_t>(bandPixels * usable.size());
        std::vector<std::uint8_t> buffer;
        for (std::size_t band = firstBand; band < endBand; ++band) {
          const int top = static_cast<int>(band) * bandRows;
          const int rows = std::min(bandRows, height - top);
          const std::size_t pixels = static_cast<std::size_t>(rows) * rowSamples;
          // The stored rows that hold picture rows [top, top + rows), lowest first.
          const int firstStored = layout.BottomUp ? height - top - rows : top;
          const std::uint64_t offset = static_cast<std::uint64_t>(firstStored) * layout.RowStride;
          const auto bytes = static_cast<std::size_t>(
              static_cast<std::uint64_t>(rows - 1) * layout.RowStride + rowBytes);
          // Each frame's band in the next place; a frame cut short gives what it has to the bands
          // it holds.
          std::size_t held = 0;
          for (const std::int32_t frame : usable) {
            std::uint16_t* out = samples.get() + held * pixels;
            if (asTheyLie) {
              held += capture.ReadFrameBytes(frame, offset, bytes,
                                             reinterpret_cast<std::uint8_t*>(out));
              continue;
            }
            buffer.resize(bytes);
            if (!capture.ReadFrameBytes(frame, offset, bytes, buffer.data())) continue;
            for (int r = 0; r < rows; ++r) {
              const int pictureRow = PictureRow(layout, firstStored + r) - top;
              DecodeRow(layout.Samples,
                        buffer.data() + static_cast<std::size_t>(r) * layout.RowStride,
                        out + static_cast<std::size_t>(pictureRow) * rowSamples, width);
            }
            ++held;
          }
          if (held == 0)
            throw ECalibration(fmt::format("{} has no usable frame to make a master from", name));
          CombineRange(samples.get(), held, pixels, pixels, build.Kappa,
                       master.Pixels.data() + static_cast<std::size_t>(top) * rowSamples);
        }
      });
  return master;
}
