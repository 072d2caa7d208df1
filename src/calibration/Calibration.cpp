#include "calibration/Calibration.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "calibration/CalibrationError.h"
#include "calibration/Parts.h"
#include "calibration/SampleRows.h"

namespace {

// A flat pixel this dim (of the mean 1) saw no light: dividing by it would only magnify noise, so
// it is left as it is.
constexpr float DimmestFlat = 0.02f;

// The dark's median level rounded to a sample value within [0, largest], as a count of the
// pixels at each value: rounding keeps the order, so the median's value is the value at which the
// count reaches the middle pixel. Exact, and without sorting a copy of the dark.
unsigned RoundedMedian(const TMasterFrame& dark, unsigned largest) {
  std::vector<std::uint32_t> counts(std::size_t{largest} + 1, 0);
  for (const float v : dark.Pixels)
    ++counts[!(v > 0) ? 0u : v >= largest ? largest : static_cast<unsigned>(std::lround(v))];
  const std::size_t middle = dark.Pixels.size() / 2;
  std::size_t below = 0;
  for (unsigned value = 0; value < largest; ++value)
    if ((below += counts[value]) > middle) return value;
  return largest;
}

}  // namespace

TMasterFrame PrepareFlat(const TMasterFrame& flat, const TMasterFrame* flatDark) {
  if (flat.PreparedFlat) return flat;
  TMasterFrame prepared = flat;
  prepared.PreparedFlat = true;
  if (flatDark) {
    if (const std::string problem = MasterMismatch(*flatDark, "dark for the flat", flat, "flat");
        !problem.empty())
      throw ECalibration(problem);
    for (std::size_t p = 0; p < prepared.Pixels.size(); ++p)
      prepared.Pixels[p] -= flatDark->Pixels[p];
  }
  const bool mosaic = flat.Mosaic();
  std::array<double, 4> sums{};
  std::array<std::uint64_t, 4> counts{};
  for (int y = 0; y < flat.Height; ++y)
    for (int x = 0; x < flat.Width; ++x) {
      const int site = SiteOf(mosaic, x, y);
      sums[static_cast<std::size_t>(site)] +=
          prepared.Pixels[static_cast<std::size_t>(y) * flat.Width + x];
      ++counts[static_cast<std::size_t>(site)];
    }
  std::array<float, 4> scale{};
  for (std::size_t s = 0; s < 4; ++s) {
    if (counts[s] == 0) continue;
    const double mean = sums[s] / static_cast<double>(counts[s]);
    if (!(mean > 0))
      throw ECalibration(fmt::format(
          "the flat {} has no light{}", flat.Source,
          flatDark ? " once its dark " + flatDark->Source + " is taken away" : std::string()));
    scale[s] = static_cast<float>(1 / mean);
  }
  for (int y = 0; y < flat.Height; ++y)
    for (int x = 0; x < flat.Width; ++x)
      prepared.Pixels[static_cast<std::size_t>(y) * flat.Width + x] *=
          scale[static_cast<std::size_t>(SiteOf(mosaic, x, y))];
  return prepared;
}

TCalibration::TCalibration(const TVideoLayout& layout, const std::string& captureName,
                           const TCalibrationMasters& masters, THotPixelMap hot, int threads)
    : FWidth(layout.Width), FLargest(LargestSample(layout.Samples)), FHot(std::move(hot)) {
  for (const auto& [master, role] :
       {std::pair{masters.Dark, "dark"}, std::pair{masters.Flat, "flat"}})
    if (master)
      if (const std::string problem = MasterMismatch(*master, role, layout, captureName);
          !problem.empty())
        throw ECalibration(problem);
  const std::size_t pixels = static_cast<std::size_t>(layout.Width) * layout.Height;
  // The dark's median level on one thread while the others work out the gains; then the offsets.
  if (masters.Flat) FGain = MakeLargeBuffer<float>(pixels);
  ForEachPart(threads > 1 ? 2 : 1, 2, [&](int, std::size_t begin, std::size_t end) {
    for (std::size_t job = begin; job < end; ++job) {
      if (job == 0 && masters.Dark) FPedestal = RoundedMedian(*masters.Dark, FLargest);
      if (job == 1 && masters.Flat)
        ForEachPart(threads - 1, pixels, [&](int, std::size_t first, std::size_t last) {
          for (std::size_t p = first; p < last; ++p) {
            const float flat = masters.Flat->Pixels[p];
            FGain[p] = flat > DimmestFlat ? 1 / flat : 1.0f;
          }
        });
    }
  });
  if (masters.Dark) {
    FOffset = MakeLargeBuffer<float>(pixels);
    ForEachPart(threads, pixels, [&](int, std::size_t first, std::size_t last) {
      for (std::size_t p = first; p < last; ++p)
        FOffset[p] =
            static_cast<float>(FPedestal) - masters.Dark->Pixels[p] * (FGain ? FGain[p] : 1.0f);
    });
  }
}

namespace {

// One sample: rounded, and clipped to [0, largest]. Clipped as a whole number, which the compiler
// vectorises (a float comparison it leaves as a branch); the value is far inside 32 bits, and
// the truncation of a negative one to a number at most 0 is clipped to 0 as well.
inline std::uint16_t Clipped(float value, std::int32_t largest) {
  std::int32_t rounded = static_cast<std::int32_t>(value + 0.5f);
  rounded = rounded < 0 ? 0 : rounded;
  rounded = rounded > largest ? largest : rounded;
  return static_cast<std::uint16_t>(rounded);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Eight samples at a time where the processor has 256-bit vectors. Not "fma": a fused multiply-add
// rounds once where the other paths round twice, and the bytes must not depend on the processor.
#define VORLISK_CALIBRATE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORLISK_CALIBRATE_CLONES
#endif

// Three loops so that each runs without a test per sample and the compiler vectorises it.
VORLISK_CALIBRATE_CLONES
void CalibrateSamples(std::uint16_t* samples, int width, const float* gain, const float* offset,
                      std::int32_t largest) {
  if (gain && offset) {
    for (int x = 0; x < width; ++x)
      samples[x] = Clipped(static_cast<float>(samples[x]) * gain[x] + offset[x], largest);
  } else if (gain) {
    for (int x = 0; x < width; ++x)
      samples[x] = Clipped(static_cast<float>(samples[x]) * gain[x], largest);
  } else if (offset) {
    for (int x = 0; x < width; ++x)
      samples[x] = Clipped(static_cast<float>(samples[x]) + offset[x], largest);
  }
}

}  // namespace

void TCalibration::CalibrateColumns(int row, std::uint16_t* samples, int first, int end) const {
  const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth) +
                            static_cast<std::size_t>(first);
  CalibrateSamples(samples + first, end - first, FGain ? FGain.get() + start : nullptr,
                   FOffset ? FOffset.get() + start : nullptr, static_cast<std::int32_t>(FLargest));
}
