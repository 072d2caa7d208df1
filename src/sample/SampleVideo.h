// A synthetic planetary capture for trying Vorlisk out, for tests and for benchmarks: a
// limb-darkened, banded disk that drifts across a dark, noisy field with seeing jitter; a few
// frames lose the planet (a bump of the mount pushes it to the edge, a cloud dims it below any
// sensible threshold). As an AVI (8-bit grey, 24-bit colour, or a RAW8 mosaic stored as grey) or
// as a SER capture of a 12-bit camera (samples in the high bits of 16, mono or a RAW16 mosaic,
// with frame times and hot pixels). The same options always give the same bytes.
//
// With seeing, the capture is as bad as real ones, with known causes: every frame is blurred by
// its own amount, hot pixels of the sensor (some on the frame's edges) shine in every frame, a
// thin cloud dims a stretch of frames to 30 to 70 %, and a drift takes the planet partly out of the
// field for a while. What was drawn can be written beside the video as JSON (the truth).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "sample/SampleScene.h"
#include "sample/SampleSeeing.h"

struct TSampleVideoOptions {
  std::int32_t Frames = 100;
  std::int32_t Width = 640;
  std::int32_t Height = 480;
  bool Colour = false;  // 24-bit colour through the colour writer, else 8-bit grey (Y800)
  std::uint32_t Seed = 1;
  bool Seeing = false;  // blur, hot pixels, a thin cloud and a drift out of the field
  bool Ser = false;     // a SER capture of 16-bit samples, else an AVI
  // A raw colour capture: the mosaic of this pattern (RAW16 in a SER file, RAW8 as a grey AVI).
  TBayerPattern Mosaic = TBayerPattern::None;
  // Another scene than the banded planet (SampleScene.h), always with seeing; SER samples then
  // span all 16 bits. PlanetRadius, when above 0, is its equatorial radius in pixels instead of the
  // scene's own.
  sample_detail::TScene Scene = sample_detail::TScene::Planet;
  double PlanetRadius = 0;

  static constexpr std::int32_t MinSide = 128;  // room for the 40-pixel margin of the centring
  static constexpr std::int32_t MaxSide = 4096;
  static constexpr std::int32_t MaxFrames = 100000;
};

// Why the options cannot make a sample, or "" when they can.
std::string CheckSampleOptions(const TSampleVideoOptions& options);

class TSampleVideo {
 public:
  // Throws std::invalid_argument with the text of CheckSampleOptions.
  explicit TSampleVideo(const TSampleVideoOptions& options);

  // Where the planet lies in frame `index` (its true centre and equatorial radius, in pixels; a
  // scene's object's half width and height, rings included) and
  // how bright it is (1 normal, 0.3 to 0.7 under a thin cloud, near 0 under a thick one); with
  // seeing, the standard deviation of the Gaussian blur, in pixels (else 0: the plain sample only
  // softens the limb).
  struct TPlanet {
    double X = 0, Y = 0, Radius = 0, Brightness = 1, Blur = 0;
    double HalfWidth = 0, HalfHeight = 0;
  };
  TPlanet PlanetAt(std::int32_t index) const;
  // True for the frames in which no usable centre is to be expected.
  bool PlanetLost(std::int32_t index) const;
  // True when the whole disk lies inside the frame.
  bool PlanetWhole(std::int32_t index) const;

  // Draws frame `index` into `frame` (resized to the video, 24 bits per pixel), as an 8-bit
  // colour or grey AVI shows it.
  void RenderFrame(std::int32_t index, TBitmap& frame) const;
  // Draws frame `index` as the raw samples of a SER or mosaic capture: Width × Height values, a
  // mosaic's photosites each of its colour; 12-bit values in the high bits of 16 for SER, else
  // 8-bit values.
  void RenderSamples(std::int32_t index, std::vector<std::uint16_t>& samples) const;

  // The frame's time in a SER capture (UTC, 100 ns ticks since 0001-01-01): 50 frames a second.
  std::int64_t FrameTime(std::int32_t index) const;
  // Photosites stuck at full scale, as every sensor has a few.
  bool HotPixel(int x, int y) const;

  const TSampleVideoOptions& Options() const { return FOptions; }

  // What was drawn in every frame, as JSON: the options, then one object per frame with its
  // index, the true centre (x, y), the radius, the blur, the brightness and whether the planet is
  // whole and lost.
  std::string TruthJson() const;

 private:
  void AddSeeing(std::int32_t index, TPlanet& planet) const;
  bool Seeing() const { return FOptions.Seeing || FOptions.Scene != sample_detail::TScene::Planet; }
  sample_detail::TSceneFrame SceneFrame(std::int32_t index, double fullScale) const;
  // Draws frame `index` with seeing, in colour or as a mono camera sees it.
  void RenderSeeingFrame(std::int32_t index, bool colour, TBitmap& frame) const;
  // Computes every pixel of frame `index` and hands it to `put` as (x, y, blue, green, red), in
  // 8-bit units with the sky's noise, grey in all three unless `colour`.
  template <typename TPut>
  void Render(std::int32_t index, bool colour, const TPut& put) const;

  TSampleVideoOptions FOptions;
  std::vector<sample_detail::THotPixel>
      FHotPixels;  // with seeing: the same in every frame, as on a sensor
};

// Writes the whole sample to `fileName` and, unless `truthFileName` is empty, its truth (each
// under a temporary name until it is complete). `stopWanted`, when set, is asked after every
// frame; when it says so the sample is abandoned, its temporary files removed, and ESampleStopped
// thrown. Throws std::invalid_argument for bad options, EInOutError or Exception when writing
// fails.
void MakeSampleVideo(const std::string& fileName, const TSampleVideoOptions& options,
                     const std::string& truthFileName = {},
                     const std::function<bool()>& stopWanted = {});

class ESampleStopped : public Exception {
 public:
  ESampleStopped() : Exception("Stopped on request") {}
};
