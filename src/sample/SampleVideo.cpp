#include "sample/SampleVideo.h"

#include "sample/SampleDrawing.h"

#include "formats/AviWriter.h"
#include "formats/SerWriter.h"
#include "formats/tinyAviWriter.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace {

using namespace sample_detail;
using sample_detail::TScene;

// A run of frames, `at` of the way through the video, in which the planet is lost.
struct TEvent {
  double At;
  double Share;
};
constexpr TEvent kCloud{0.3, 0.03};  // thick cloud: the disk fades to nearly nothing
constexpr TEvent kBump{0.6, 0.03};   // a knock on the mount: the planet jumps to the edge
// Only in the capture with seeing, where the planet stays usable but worse.
constexpr TEvent kThinCloud{0.10, 0.15};  // the disk dims to 30 to 70 %
constexpr TEvent kDriftOut{0.70, 0.15};   // the planet wanders partly out of the field and back
constexpr std::int32_t kFramesForEvents = 10;

// How far frame `index` lies into the event, from 0 at its first frame to below 1; −1 outside.
double EventPhase(const TEvent& event, std::int32_t index, std::int32_t frames) {
  if (frames < kFramesForEvents) return -1;
  const auto first = static_cast<std::int32_t>(event.At * frames);
  const auto length = std::max<std::int32_t>(1, static_cast<std::int32_t>(event.Share * frames));
  if (index < first || index >= first + length) return -1;
  return static_cast<double>(index - first) / length;
}

bool InEvent(const TEvent& event, std::int32_t index, std::int32_t frames) {
  return EventPhase(event, index, frames) >= 0;
}

// With kSkyNoise's bound, the thickly clouded disk stays below a threshold of 30.
constexpr double kCloudBrightness = 0.03;

// The planet of the capture with seeing is larger, as at a long focal length.
constexpr double kPlainRadius = 0.11, kSeeingRadius = 0.14;  // of the frame's shorter side

// The seeing's blur: a Gaussian of 0.5 to 3.5 pixels, drifting slowly and changing from frame to
// frame as the air above the telescope boils.
constexpr double kSharpest = 0.5, kBlurRange = 3.0;

double Smoothstep(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v * v * (3 - 2 * v);
}

// A SER sample's time line: from 2024-01-01 00:00 UTC, 50 frames a second, in 100 ns ticks.
constexpr std::int64_t kFirstFrameTime = 638396640000000000;
constexpr std::int64_t kFrameInterval = 200000;
constexpr std::int64_t kLocalTimeAhead = 36000000000;  // local time one hour ahead of UTC
// One photosite in this many is hot (on a 1280 × 960 sensor about sixty).
constexpr std::uint64_t kHotPixelOdds = 20000;

}  // namespace

namespace sample_detail {

TRgb SurfaceColour(double dx, double dy, double mu, double rotation, bool fineDetail) {
  const double lat = std::clamp(dy, -1.0, 1.0);
  const double lon = std::asin(std::clamp(dx / std::max(mu, 0.05), -1.0, 1.0)) + rotation;
  double belt = 0.5 + 0.5 * std::sin(lat * 9.5 + 0.6) + 0.08 * std::sin(lon * 7 + lat * 20);
  if (fineDetail)
    belt += 0.10 * std::sin(lon * 29 + lat * 53) + 0.06 * std::sin(lat * 71 - lon * 13);
  belt = std::clamp(belt, 0.0, 1.0);
  const double sx = (lon - 0.9) / 0.35, sy = (lat - 0.38) / 0.09;
  const double spot = std::exp(-(sx * sx + sy * sy));
  const double zoneR = 1.0, zoneG = 0.95, zoneB = 0.80;   // cream zones
  const double beltR = 0.80, beltG = 0.62, beltB = 0.45;  // brown belts
  return {(zoneR + (beltR - zoneR) * belt) * (1 - spot) + 0.95 * spot,
          (zoneG + (beltG - zoneG) * belt) * (1 - spot) + 0.55 * spot,
          (zoneB + (beltB - zoneB) * belt) * (1 - spot) + 0.40 * spot};
}

}  // namespace sample_detail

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
  if (o.Scene != TScene::Planet && o.Colour)
    return "a scene is drawn as a mono or raw colour camera sees it, not in 24-bit colour";
  if (o.PlanetRadius < 0 || o.PlanetRadius > O::MaxSide)
    return "the planet's radius must be 0 (the scene's own) to " + std::to_string(O::MaxSide);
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
  if (options.Seeing && options.Scene == TScene::Planet)
    FHotPixels = SeeingHotPixels(options.Width, options.Height, options.Seed);
}

bool TSampleVideo::PlanetLost(std::int32_t index) const {
  return InEvent(kCloud, index, FOptions.Frames) || InEvent(kBump, index, FOptions.Frames);
}

TSampleVideo::TPlanet TSampleVideo::PlanetAt(std::int32_t index) const {
  const double w = FOptions.Width, h = FOptions.Height;
  const double t = FOptions.Frames > 1 ? static_cast<double>(index) / (FOptions.Frames - 1) : 0.5;
  TSplitMix random = FrameRandom(FOptions.Seed, index, 1);
  TPlanet planet;
  const TScene scene = FOptions.Scene;
  planet.Radius = scene == TScene::Planet
                      ? std::min(w, h) * (FOptions.Seeing ? kSeeingRadius : kPlainRadius)
                  : FOptions.PlanetRadius > 0 ? FOptions.PlanetRadius
                                              : SceneLook(scene).Radius;
  planet.HalfWidth = scene == TScene::Planet ? planet.Radius : SceneHalfWidth(scene, planet.Radius);
  planet.HalfHeight =
      scene == TScene::Planet ? planet.Radius * kOblateness : SceneHalfHeight(scene, planet.Radius);
  // A slow drift from poor polar alignment, a slower wander, and the seeing's jitter on top (a
  // scene's object wanders no further than its frame allows).
  const double wander = std::sin(t * 2 * std::numbers::pi * 1.5);
  const double wanderX =
      scene == TScene::Planet ? planet.Radius * 0.15 : std::min(planet.Radius * 0.15, 0.03 * w);
  const double wanderY =
      scene == TScene::Planet ? planet.Radius * 0.10 : std::min(planet.Radius * 0.10, 0.02 * h);
  planet.X = w * (0.38 + 0.24 * t) + wanderX * wander + 1.6 * random.Normal();
  planet.Y = h * (0.46 + 0.08 * t) + wanderY * wander + 1.6 * random.Normal();
  planet.Brightness = 0.93 + 0.07 * random.Uniform();
  // Only a sliver narrower than the centring's 40-pixel margin stays in the field.
  if (InEvent(kBump, index, FOptions.Frames)) planet.X = w + planet.HalfWidth - 30;
  // A scene's object is bright enough to shine through a cloud that hides the banded planet
  // from a threshold of 30: its cloud hides it altogether.
  if (InEvent(kCloud, index, FOptions.Frames))
    planet.Brightness = scene == TScene::Planet ? kCloudBrightness : 0.0;
  if (Seeing()) AddSeeing(index, planet);
  return planet;
}

void TSampleVideo::AddSeeing(std::int32_t index, TPlanet& planet) const {
  const std::int32_t frames = FOptions.Frames;
  const double t = frames > 1 ? static_cast<double>(index) / (frames - 1) : 0.5;
  TSplitMix random = FrameRandom(FOptions.Seed, index, 3);
  const double slow = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (2.3 * t + 0.1));
  planet.Blur =
      kSharpest + kBlurRange * std::clamp(0.45 * slow + 0.55 * random.Uniform(), 0.0, 1.0);

  if (const double p = EventPhase(kThinCloud, index, frames); p >= 0)
    planet.Brightness *=
        0.5 + 0.18 * std::cos(2 * std::numbers::pi * 1.5 * p) + 0.02 * (2 * random.Uniform() - 1);

  // Out towards the right edge, to and fro there between 12 pixels inside the field and
  // 32 beyond it, and back.
  if (const double p = EventPhase(kDriftOut, index, frames); p >= 0) {
    const double out = 10 + 22 * std::sin(2 * std::numbers::pi * 2 * p);
    const double edgeX = FOptions.Width - 0.5 - planet.HalfWidth + out;
    const double away = Smoothstep(p / 0.25) * Smoothstep((1 - p) / 0.25);
    planet.X += (edgeX - planet.X) * away;
  }
}

bool TSampleVideo::PlanetWhole(std::int32_t index) const {
  const TPlanet planet = PlanetAt(index);
  // Pixel x covers x − 0.5 to x + 0.5.
  const double rx = planet.HalfWidth, ry = planet.HalfHeight;
  return planet.X - rx >= -0.5 && planet.X + rx <= FOptions.Width - 0.5 && planet.Y - ry >= -0.5 &&
         planet.Y + ry <= FOptions.Height - 0.5;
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

TSceneFrame TSampleVideo::SceneFrame(std::int32_t index, double fullScale) const {
  const TPlanet p = PlanetAt(index);
  return {FOptions.Scene, p.X,   p.Y,           p.Radius,       p.Brightness,
          p.Blur,         index, FOptions.Seed, FOptions.Width, FOptions.Height,
          fullScale};
}

void TSampleVideo::RenderFrame(std::int32_t index, TBitmap& frame) const {
  if (FOptions.Scene != TScene::Planet) {
    frame.SetPixelFormat(TPixelFormat::pf24bit);
    frame.SetSize(FOptions.Width, FOptions.Height);
    DrawScene(SceneFrame(index, 255), [&frame](int x, int y, double b, double g, double r) {
      std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
      pixel[0] = pixel[1] = pixel[2] = ToByte(0.3 * r + 0.59 * g + 0.11 * b);
    });
    return;
  }
  if (FOptions.Seeing) return RenderSeeingFrame(index, FOptions.Colour, frame);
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
  if (FOptions.Scene != TScene::Planet) {
    // All 16 bits for SER, 8 for a raw AVI; a mosaic's photosite takes its colour.
    const double fullScale = FOptions.Ser ? 65535 : 255;
    DrawScene(SceneFrame(index, fullScale), [&](int x, int y, double b, double g, double r) {
      double value = 0.3 * r + 0.59 * g + 0.11 * b;
      if (mosaic != TBayerPattern::None) {
        const char site = sites[2 * (y % 2) + x % 2];
        value = site == 'R' ? r : site == 'G' ? g : b;
      }
      samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
              static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::lround(value));
    });
    return;
  }
  // 12-bit values (16 steps to a unit of the 8-bit picture) in the high bits of 16.
  const double scale = FOptions.Ser ? 16 : 1;
  const long largest = FOptions.Ser ? 4095 : 255;
  const int shift = FOptions.Ser ? 4 : 0;
  const auto put = [&](int x, int y, double blue, double green, double red) {
    double value = blue;
    if (mosaic != TBayerPattern::None) {
      const char site = sites[2 * (y % 2) + x % 2];
      value = site == 'R' ? red : site == 'G' ? green : blue;
    }
    const long level =
        HotPixel(x, y) ? largest : std::clamp(std::lround(value * scale), 0l, largest);
    samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
            static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(level << shift);
  };
  if (!FOptions.Seeing) return Render(index, mosaic != TBayerPattern::None, put);
  // With seeing the frame is drawn in 8-bit steps; a 12-bit camera's finer steps are filled in
  // with the noise below them (else the samples would step by 16 of 12 bits, which no camera
  // does).
  TBitmap frame;
  RenderSeeingFrame(index, mosaic != TBayerPattern::None, frame);
  TSplitMix random = FrameRandom(FOptions.Seed, index, 4);
  for (int y = 0; y < FOptions.Height; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
      const double fine = FOptions.Ser ? random.Uniform() - 0.5 : 0.0;
      put(x, y, pixel[0] + fine, pixel[1] + fine, pixel[2] + fine);
    }
}

std::int64_t TSampleVideo::FrameTime(std::int32_t index) const {
  return kFirstFrameTime + std::int64_t{index} * kFrameInterval;
}

void TSampleVideo::RenderSeeingFrame(std::int32_t index, bool colour, TBitmap& frame) const {
  const TPlanet p = PlanetAt(index);
  DrawSeeingFrame({p.X, p.Y, p.Radius, p.Brightness, p.Blur}, index, colour, FOptions.Seed,
                  FHotPixels, FOptions.Width, FOptions.Height, frame);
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

void WriteTextFile(const std::string& fileName, const std::string& text) {
  TByteFile file;
  file.Create(fileName);
  file.Write(text.data(), text.size());
  file.Close();
}

// A SER capture: the writer keeps it under a temporary name until it is finished.
void WriteSampleSer(const std::string& fileName, const TSampleVideo& sample,
                    const std::function<void()>& beforeFrame) {
  const TSampleVideoOptions& options = sample.Options();
  TSerHeader header;
  header.ColorId = SerColorIdFor(options.Mosaic);
  header.Width = options.Width;
  header.Height = options.Height;
  header.PixelDepth = 16;  // 12-bit values in the high bits, as the cameras declare them, or a
                           // scene's 16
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
    beforeFrame();
    sample.RenderSamples(i, samples);
    writer.AddFrame(samples.data(), sample.FrameTime(i));
  }
  writer.Finish();
}

// An AVI capture into `fileName`, which the caller renames when it is complete.
void WriteSampleAvi(const std::string& fileName, const TSampleVideo& sample,
                    const std::function<void()>& beforeFrame) {
  const TSampleVideoOptions& options = sample.Options();
  TBitmap frame;
  if (options.Colour) {
    TAviWriter writer;
    writer.FileName = fileName;
    writer.Width = options.Width;
    writer.Height = options.Height;
    writer.OpenVideo();
    try {
      for (std::int32_t i = 0; i < options.Frames; ++i) {
        beforeFrame();
        sample.RenderFrame(i, frame);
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
    return;
  }
  TTinyAviWriter writer;
  if (!writer.Open(fileName)) throw EInOutError("Cannot create the output file", fileName);
  std::vector<std::uint16_t> samples;
  TBitmap mosaic(options.Width, options.Height, TPixelFormat::pf8bit);
  for (std::int32_t i = 0; i < options.Frames; ++i) {
    beforeFrame();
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
  if (!writer.Close()) throw EInOutError("Cannot finish the output file", fileName);
}

}  // namespace

void MakeSampleVideo(const std::string& fileName, const TSampleVideoOptions& options,
                     const std::string& truthFileName, const std::function<bool()>& stopWanted) {
  const TSampleVideo sample(options);
  if (truthFileName == fileName)
    throw std::invalid_argument("the truth needs a file of its own, not the video's");
  // The truth is written first, so that a truth that cannot be written costs no drawing; it takes
  // its name after the video. Temporary files go when an exception leaves.
  std::optional<TSafeOutput> truth;
  if (!truthFileName.empty()) {
    truth.emplace(truthFileName);
    WriteTextFile(truth->TempName(), sample.TruthJson());
  }
  const auto beforeFrame = [&stopWanted] {
    if (stopWanted && stopWanted()) throw ESampleStopped();
  };
  if (options.Ser) {
    WriteSampleSer(fileName, sample, beforeFrame);
  } else {
    TSafeOutput output(fileName);
    WriteSampleAvi(output.TempName(), sample, beforeFrame);
    output.Commit();
  }
  if (truth) truth->Commit();
}
