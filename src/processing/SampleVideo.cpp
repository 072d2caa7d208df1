#include "processing/SampleVideo.h"

#include "formats/AviWriter.h"
#include "formats/SerWriter.h"
#include "formats/tinyAviWriter.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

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

TSplitMix FrameRandom(std::uint32_t seed, std::int32_t index, std::uint64_t stream) {
  return TSplitMix((static_cast<std::uint64_t>(seed) << 32 ^ static_cast<std::uint32_t>(index)) *
                       0x2545F4914F6CDD1Dull +
                   stream);
}

std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
}

// A run of frames, `at` of the way through the video, in which the planet is lost.
struct TEvent {
  double At;
  double Share;
};
constexpr TEvent kCloud{0.3, 0.03};  // thin cloud: the disk fades to nearly nothing
constexpr TEvent kBump{0.6, 0.03};   // a knock on the mount: the planet jumps to the edge
constexpr std::int32_t kFramesForEvents = 10;

bool InEvent(const TEvent& event, std::int32_t index, std::int32_t frames) {
  if (frames < kFramesForEvents) return false;
  const auto first = static_cast<std::int32_t>(event.At * frames);
  const auto length = std::max<std::int32_t>(1, static_cast<std::int32_t>(event.Share * frames));
  return index >= first && index < first + length;
}

// The noise sums four uniforms, so it never exceeds 3.47 standard deviations: the sky and the
// clouded disk stay below a threshold of 30 in every pixel (6 + 10.4, and 6.5 + 6 + 2.4 + 10.4).
constexpr double kCloudBrightness = 0.03;
constexpr double kSkyLevel = 6;
constexpr double kSkyNoise = 3;
constexpr double kDiskNoise = 4;
constexpr double kPeak = 215;  // brightest zone at the centre of the disk
constexpr double kLimbDarkening = 0.55;
constexpr double kOblateness = 0.935;  // polar over equatorial radius

// A SER sample's time line: from 2024-01-01 00:00 UTC, 50 frames a second, in 100 ns ticks.
constexpr std::int64_t kFirstFrameTime = 638396640000000000;
constexpr std::int64_t kFrameInterval = 200000;
constexpr std::int64_t kLocalTimeAhead = 36000000000;  // local time one hour ahead of UTC
// One photosite in this many is hot (on a 1280 × 960 sensor about sixty).
constexpr std::uint64_t kHotPixelOdds = 20000;

}  // namespace

std::string CheckSampleOptions(const TSampleVideoOptions& o) {
  using O = TSampleVideoOptions;
  if (o.Frames < 1 || o.Frames > O::MaxFrames)
    return "the number of frames must be 1 to " + std::to_string(O::MaxFrames);
  if (o.Width < O::MinSide || o.Width > O::MaxSide || o.Height < O::MinSide ||
      o.Height > O::MaxSide)
    return "width and height must be " + std::to_string(O::MinSide) + " to " +
           std::to_string(O::MaxSide) + " pixels";
  if (o.Colour && (o.Ser || o.Mosaic != TBayerPattern::None))
    return "a SER or raw sample is mono or a raw colour mosaic (name its pattern), not 24-bit "
           "colour";
  if (o.Ser) return {};  // SER files have no 4 GiB limit
  // AVI 1.0 files keep positions in signed 32 bits; stay well inside them.
  const std::uint64_t rowBytes =
      o.Colour ? (static_cast<std::uint64_t>(o.Width) * 3 + 3) / 4 * 4 : o.Width;
  const std::uint64_t bytes = rowBytes * o.Height * o.Frames;
  if (bytes > (1ull << 31) - (1ull << 24))
    return "the sample would not fit an AVI file of 2 GiB; use fewer or smaller frames";
  return {};
}

TSampleVideo::TSampleVideo(const TSampleVideoOptions& options) : FOptions(options) {
  const std::string problem = CheckSampleOptions(options);
  if (!problem.empty()) throw std::invalid_argument(problem);
}

bool TSampleVideo::PlanetLost(std::int32_t index) const {
  return InEvent(kCloud, index, FOptions.Frames) || InEvent(kBump, index, FOptions.Frames);
}

TSampleVideo::TPlanet TSampleVideo::PlanetAt(std::int32_t index) const {
  const double w = FOptions.Width, h = FOptions.Height;
  const double t = FOptions.Frames > 1 ? static_cast<double>(index) / (FOptions.Frames - 1) : 0.5;
  TSplitMix random = FrameRandom(FOptions.Seed, index, 1);
  TPlanet planet;
  planet.Radius = std::min(w, h) * 0.11;
  // A slow drift from poor polar alignment, a slower wander, and the seeing's jitter on top.
  const double wander = std::sin(t * 2 * std::numbers::pi * 1.5);
  planet.X = w * (0.38 + 0.24 * t) + planet.Radius * 0.15 * wander + 1.6 * random.Normal();
  planet.Y = h * (0.46 + 0.08 * t) + planet.Radius * 0.10 * wander + 1.6 * random.Normal();
  planet.Brightness = 0.93 + 0.07 * random.Uniform();
  // Only a sliver narrower than the centring's 40-pixel margin stays in the field.
  if (InEvent(kBump, index, FOptions.Frames)) planet.X = w + planet.Radius - 30;
  if (InEvent(kCloud, index, FOptions.Frames)) planet.Brightness = kCloudBrightness;
  return planet;
}

template <typename TPut>
void TSampleVideo::Render(std::int32_t index, bool colour, const TPut& put) const {
  const int w = FOptions.Width, h = FOptions.Height;
  const TPlanet planet = PlanetAt(index);
  TSplitMix random = FrameRandom(FOptions.Seed, index, 2);
  // Seeing softens the limb by a varying amount.
  const double softness = 0.7 + 1.3 * random.Uniform();
  // The planet turns: the belts' features and the spot move along the bands.
  const double rotation = 0.004 * index;
  const double r = planet.Radius;
  const int top = std::max(0, static_cast<int>(planet.Y - r - 3));
  const int bottom = std::min(h - 1, static_cast<int>(planet.Y + r + 3));
  const int left = std::max(0, static_cast<int>(planet.X - r - 3));
  const int right = std::min(w - 1, static_cast<int>(planet.X + r + 3));

  for (int y = 0; y < h; ++y) {
    const bool rowNearDisk = y >= top && y <= bottom;
    for (int x = 0; x < w; ++x) {
      double red = kSkyLevel, green = kSkyLevel, blue = kSkyLevel;
      if (rowNearDisk && x >= left && x <= right) {
        const double dx = (x - planet.X) / r, dy = (y - planet.Y) / (r * kOblateness);
        const double d = std::sqrt(dx * dx + dy * dy);
        const double coverage = std::clamp((1 - d) * r / softness + 0.5, 0.0, 1.0);
        if (coverage > 0) {
          const double mu = std::sqrt(std::max(0.0, 1 - std::min(d, 1.0) * std::min(d, 1.0)));
          const double limb = 1 - kLimbDarkening * (1 - mu);
          // Dark belts and bright zones by latitude, with some structure along the belts.
          const double lat = std::clamp(dy, -1.0, 1.0);
          const double lon = std::asin(std::clamp(dx / std::max(mu, 0.05), -1.0, 1.0)) + rotation;
          double belt = 0.5 + 0.5 * std::sin(lat * 9.5 + 0.6) + 0.08 * std::sin(lon * 7 + lat * 20);
          belt = std::clamp(belt, 0.0, 1.0);
          // A red oval in the southern belt.
          const double sx = (lon - 0.9) / 0.35, sy = (lat - 0.38) / 0.09;
          const double spot = std::exp(-(sx * sx + sy * sy));
          const double level = kPeak * limb * planet.Brightness * coverage;
          const double zoneR = 1.0, zoneG = 0.95, zoneB = 0.80;   // cream zones
          const double beltR = 0.80, beltG = 0.62, beltB = 0.45;  // brown belts
          red += level * ((zoneR + (beltR - zoneR) * belt) * (1 - spot) + 0.95 * spot);
          green += level * ((zoneG + (beltG - zoneG) * belt) * (1 - spot) + 0.55 * spot);
          blue += level * ((zoneB + (beltB - zoneB) * belt) * (1 - spot) + 0.40 * spot);
          // Shot noise grows with the light.
          const double noise = kDiskNoise * coverage * std::sqrt(limb * planet.Brightness);
          red += noise * random.Normal();
          green += noise * random.Normal();
          blue += noise * random.Normal();
        }
      }
      if (colour) {
        const double b = blue + kSkyNoise * random.Normal();
        const double g = green + kSkyNoise * random.Normal();
        const double r = red + kSkyNoise * random.Normal();
        put(x, y, b, g, r);
      } else {
        // A monochrome camera sees a weighted sum of the colours.
        const double grey = 0.3 * red + 0.59 * green + 0.11 * blue + kSkyNoise * random.Normal();
        put(x, y, grey, grey, grey);
      }
    }
  }
}

void TSampleVideo::RenderFrame(std::int32_t index, TBitmap& frame) const {
  frame.SetPixelFormat(TPixelFormat::pf24bit);
  frame.SetSize(FOptions.Width, FOptions.Height);
  Render(index, FOptions.Colour, [&frame](int x, int y, double b, double g, double r) {
    std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
    pixel[0] = ToByte(b);
    pixel[1] = ToByte(g);
    pixel[2] = ToByte(r);
  });
}

void TSampleVideo::RenderSamples(std::int32_t index, std::vector<std::uint16_t>& samples) const {
  const int w = FOptions.Width;
  samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(FOptions.Height));
  const TBayerPattern mosaic = FOptions.Mosaic;
  const char* sites = BayerPatternName(mosaic);
  // 12-bit values (16 steps to a unit of the 8-bit picture) in the high bits of 16.
  const double scale = FOptions.Ser ? 16 : 1;
  const long largest = FOptions.Ser ? 4095 : 255;
  const int shift = FOptions.Ser ? 4 : 0;
  Render(index, mosaic != TBayerPattern::None,
         [&](int x, int y, double blue, double green, double red) {
           double value = blue;
           if (mosaic != TBayerPattern::None) {
             const char site = sites[2 * (y % 2) + x % 2];
             value = site == 'R' ? red : site == 'G' ? green : blue;
           }
           const long level =
               HotPixel(x, y) ? largest : std::clamp(std::lround(value * scale), 0l, largest);
           samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(level << shift);
         });
}

std::int64_t TSampleVideo::FrameTime(std::int32_t index) const {
  return kFirstFrameTime + std::int64_t{index} * kFrameInterval;
}

bool TSampleVideo::HotPixel(int x, int y) const {
  std::uint64_t z = (static_cast<std::uint64_t>(FOptions.Seed) << 40) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 20) ^
                    static_cast<std::uint32_t>(x);
  z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 29)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 32)) % kHotPixelOdds == 0;
}

namespace {

// A SER capture: the writer keeps it under a temporary name until it is finished.
void MakeSampleSer(const std::string& fileName, const TSampleVideo& sample,
                   const std::function<bool()>& stopWanted) {
  const TSampleVideoOptions& options = sample.Options();
  TSerHeader header;
  header.ColorId = SerColorIdFor(options.Mosaic);
  header.Width = options.Width;
  header.Height = options.Height;
  header.PixelDepth = 16;  // 12-bit values in the high bits, as the cameras declare them
  header.Observer = "Vorlisk sample";
  header.Instrument = options.Mosaic != TBayerPattern::None ? "Synthetic 12-bit colour camera"
                                                            : "Synthetic 12-bit mono camera";
  header.Telescope = "Synthetic 280 mm SCT";
  header.DateTimeUtc = sample.FrameTime(0);
  header.DateTime = header.DateTimeUtc + kLocalTimeAhead;
  TSerWriter writer;
  writer.Open(fileName, header, true);
  std::vector<std::uint16_t> samples;
  for (std::int32_t i = 0; i < options.Frames; ++i) {
    if (stopWanted && stopWanted()) throw ESampleStopped();  // the writer drops the file
    sample.RenderSamples(i, samples);
    writer.AddFrame(samples.data(), sample.FrameTime(i));
  }
  writer.Finish();
}

}  // namespace

void MakeSampleVideo(const std::string& fileName, const TSampleVideoOptions& options,
                     const std::function<bool()>& stopWanted) {
  const TSampleVideo sample(options);
  if (options.Ser) return MakeSampleSer(fileName, sample, stopWanted);
  TSafeOutput output(fileName);  // its temporary file goes when an exception leaves
  TBitmap frame;
  const auto render = [&](std::int32_t i) {
    if (stopWanted && stopWanted()) throw ESampleStopped();
    sample.RenderFrame(i, frame);
  };
  if (options.Colour) {
    TAviWriter writer;
    writer.FileName = output.TempName();
    writer.Width = options.Width;
    writer.Height = options.Height;
    writer.OpenVideo();
    try {
      for (std::int32_t i = 0; i < options.Frames; ++i) {
        render(i);
        writer.AddFrame(frame, i);
      }
    } catch (...) {
      try {
        writer.CloseVideo();
      } catch (...) {
      }
      throw;
    }
    writer.CloseVideo();
  } else {
    TTinyAviWriter writer;
    if (!writer.Open(output.TempName()))
      throw EInOutError("Cannot create the output file", output.TempName());
    std::vector<std::uint16_t> samples;
    TBitmap mosaic(options.Width, options.Height, TPixelFormat::pf8bit);
    for (std::int32_t i = 0; i < options.Frames; ++i) {
      if (stopWanted && stopWanted()) throw ESampleStopped();
      if (options.Mosaic == TBayerPattern::None) {
        sample.RenderFrame(i, frame);
        writer.AddFrame(frame);
        continue;
      }
      // A RAW8 capture as capture programs write it: the mosaic as plain grey.
      sample.RenderSamples(i, samples);
      std::copy(samples.begin(), samples.end(), mosaic.ScanLine(0));
      writer.AddGreyFrame(mosaic);
    }
    writer.WriteIndex();
    writer.WriteHeader();
    if (!writer.Close()) throw EInOutError("Cannot finish the output file", output.TempName());
  }
  output.Commit();
}
