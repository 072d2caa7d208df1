// What the two ways of drawing the sample video share: deterministic randomness, the sky, and
// the look of the planet's disk. Only the sample's own sources include this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sample_detail {

// Deterministic per-frame randomness, independent of the order in which frames are drawn.
class TSplitMix {
 public:
  explicit TSplitMix(std::uint64_t seed) : FState(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Roughly normal with standard deviation 1: the sum of four uniforms, cheap enough per pixel.
  double Normal() {
    const std::uint64_t bits = Next();
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += static_cast<double>((bits >> (16 * i)) & 0xFFFF) / 65535.0;
    return (sum - 2.0) * 1.7320508075688772;
  }

 private:
  std::uint64_t FState;
};

// The stream of random numbers `stream` of frame `index` (index −1 for what lasts the whole video).
inline TSplitMix FrameRandom(std::uint32_t seed, std::int32_t index, std::uint64_t stream) {
  return TSplitMix((static_cast<std::uint64_t>(seed) << 32 ^ static_cast<std::uint32_t>(index)) *
                       0x2545F4914F6CDD1Dull +
                   stream);
}

inline std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
}

// The noise sums four uniforms, so it never exceeds 3.47 standard deviations: the sky and the
// clouded disk stay below a threshold of 30 in every pixel (6 + 10.4, and 6.5 + 6 + 2.4 + 10.4).
constexpr double kSkyLevel = 6;
constexpr double kSkyNoise = 3;
constexpr double kDiskNoise = 4;
constexpr double kPeak = 215;  // brightest zone at the centre of the disk
constexpr double kLimbDarkening = 0.55;
constexpr double kOblateness = 0.935;  // polar over equatorial radius

struct TRgb {
  double R = 0, G = 0, B = 0;
};

// The colour of the disk per unit of light at (dx, dy), in equatorial radii from the centre
// (dy already stretched by the oblateness), where mu is the cosine of the angle of view: cream
// zones and brown belts by latitude with structure along them, and a red oval in the southern
// belt. `fineDetail` adds the small festoons that only good seeing shows.
TRgb SurfaceColour(double dx, double dy, double mu, double rotation, bool fineDetail);

}  // namespace sample_detail
