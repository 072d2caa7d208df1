#include "calibration/MasterBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "calibration/CalibrationError.h"
#include "calibration/SampleRows.h"

namespace {

// Sums and counts per pixel of the samples within `limit` of `centre` (all of them without a
// limit), one frame after another so that the loops run over contiguous pixels.
void KeptSums(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
              const float* centre, const float* limit, double* sum, float* count) {
  std::fill(sum, sum + pixels, 0.0);
  std::fill(count, count + pixels, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint16_t* v = samples + f * pixels;
    for (std::size_t p = 0; p < pixels; ++p) {
      const float value = v[p];
      const bool kept = !limit || std::fabs(value - centre[p]) <= limit[p];
      sum[p] += kept ? value : 0.0f;
      count[p] += kept ? 1.0f : 0.0f;
    }
  }
}

// The limits κσ around `mean` of the samples within `limit` of `centre`.
void ClipLimits(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
                const float* centre, const float* limit, const float* mean, const float* count,
                float kappa, double* squares, float* out) {
  std::fill(squares, squares + pixels, 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint16_t* v = samples + f * pixels;
    for (std::size_t p = 0; p < pixels; ++p) {
      const float value = v[p];
      const bool kept = !limit || std::fabs(value - centre[p]) <= limit[p];
      const float d = value - mean[p];
      squares[p] += kept ? d * d : 0.0f;
    }
  }
  for (std::size_t p = 0; p < pixels; ++p) {
    const double variance = count[p] > 1 ? squares[p] / (count[p] - 1) : 0.0;
    // Half a unit more: a pixel whose samples hardly differ keeps them all.
    out[p] = static_cast<float>(kappa * std::sqrt(variance)) + 0.5f;
  }
}

void Means(const double* sum, const float* count, const float* fallback, std::size_t pixels,
           float* out) {
  for (std::size_t p = 0; p < pixels; ++p)
    out[p] = count[p] > 0 ? static_cast<float>(sum[p] / count[p]) : fallback[p];
}

}  // namespace

void CombineSamples(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
                    float kappa, float* out) {
  std::vector<double> sum(pixels), squares(pixels);
  std::vector<float> count(pixels), centre(pixels), limit0(pixels), mean1(pixels), limit1(pixels);
  KeptSums(samples, frames, pixels, nullptr, nullptr, sum.data(), count.data());
  Means(sum.data(), count.data(), nullptr, pixels, out);
  if (frames <= 2) return;  // too few samples to tell an outlier
  // The first limits around the median of up to 15 frames spread through the capture, with the
  // spread of those frames about it: the mean and deviation of all the samples would let an
  // outlier through (one in ten lies less than 3 of the deviations it makes itself from their
  // mean). One unit more keeps samples that only the rounding to whole values set apart.
  const std::size_t looked = std::min<std::size_t>(frames, 15);
  std::vector<float> values(looked);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t k = 0; k < looked; ++k)
      values[k] = samples[(k * frames / looked) * pixels + p];
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(looked / 2);
    std::nth_element(values.begin(), middle, values.end());
    const float median = *middle;
    for (float& v : values) v = std::fabs(v - median);
    std::nth_element(values.begin(), middle, values.end());
    centre[p] = median;
    limit0[p] = kappa * 1.4826f * *middle + 1.0f;
  }
  KeptSums(samples, frames, pixels, centre.data(), limit0.data(), sum.data(), count.data());
  Means(sum.data(), count.data(), centre.data(), pixels, mean1.data());
  // Then around the mean of the samples kept, with their deviation.
  ClipLimits(samples, frames, pixels, centre.data(), limit0.data(), mean1.data(), count.data(),
             kappa, squares.data(), limit1.data());
  KeptSums(samples, frames, pixels, mean1.data(), limit1.data(), sum.data(), count.data());
  Means(sum.data(), count.data(), mean1.data(), pixels, out);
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
  std::vector<std::uint16_t> samples(bandPixels * usable.size());
  std::vector<std::uint8_t> stored(
      static_cast<std::size_t>((bandRows - 1) * layout.RowStride + rowBytes));
  for (int top = 0; top < height; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    // The stored rows that hold picture rows [top, top + rows), lowest first.
    const int firstStored = layout.BottomUp ? height - top - rows : top;
    const std::uint64_t bytes = static_cast<std::uint64_t>(rows - 1) * layout.RowStride + rowBytes;
    std::size_t held = 0;
    for (const std::int32_t frame : usable) {
      if (!capture.ReadFrameBytes(frame, static_cast<std::uint64_t>(firstStored) * layout.RowStride,
                                  static_cast<std::size_t>(bytes), stored.data()))
        continue;  // a frame cut short gives what it has to the bands it holds
      std::uint16_t* out = samples.data() + held * static_cast<std::size_t>(rows) * rowSamples;
      for (int r = 0; r < rows; ++r) {
        const int pictureRow = PictureRow(layout, firstStored + r) - top;
        DecodeRow(layout.Samples, stored.data() + static_cast<std::size_t>(r) * layout.RowStride,
                  out + static_cast<std::size_t>(pictureRow) * rowSamples, width);
      }
      ++held;
    }
    if (held == 0)
      throw ECalibration(fmt::format("{} has no usable frame to make a master from", name));
    CombineSamples(samples.data(), held, static_cast<std::size_t>(rows) * rowSamples, build.Kappa,
                   master.Pixels.data() + static_cast<std::size_t>(top) * rowSamples);
  }
  return master;
}
