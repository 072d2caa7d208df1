// A synthetic planetary capture for trying Vorlisk out, for tests and for benchmarks: a
// limb-darkened, banded disk that drifts across a dark, noisy field with seeing jitter; a few
// frames lose the planet (a bump of the mount pushes it to the edge, a cloud dims it below any
// sensible threshold). As an AVI (8-bit grey, 24-bit colour, or a RAW8 mosaic stored as grey) or
// as a SER capture of a 12-bit camera (samples in the high bits of 16, mono or a RAW16 mosaic,
// with frame times and hot pixels). The same options always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

struct TSampleVideoOptions {
  std::int32_t Frames = 100;
  std::int32_t Width = 640;
  std::int32_t Height = 480;
  bool Colour = false;  // 24-bit colour through the colour writer, else 8-bit grey (Y800)
  std::uint32_t Seed = 1;
  bool Ser = false;  // a SER capture of 16-bit samples, else an AVI
  // A raw colour capture: the mosaic of this pattern (RAW16 in a SER file, RAW8 as a grey AVI).
  TBayerPattern Mosaic = TBayerPattern::None;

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

  // Where the planet lies in frame `index` and how bright it is (1 normal, near 0 under a cloud).
  struct TPlanet {
    double X = 0, Y = 0, Radius = 0, Brightness = 1;
  };
  TPlanet PlanetAt(std::int32_t index) const;
  // True for the frames in which no usable centre is to be expected.
  bool PlanetLost(std::int32_t index) const;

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

 private:
  // Computes every pixel of frame `index` and hands it to `put` as (x, y, blue, green, red), in
  // 8-bit units with the sky's noise, grey in all three unless `colour`.
  template <typename TPut>
  void Render(std::int32_t index, bool colour, const TPut& put) const;

  TSampleVideoOptions FOptions;
};

// Writes the whole sample to `fileName` (under a temporary name until it is complete).
// `stopWanted`, when set, is asked after every frame; when it says so the sample is abandoned, its
// temporary file removed, and ESampleStopped thrown. Throws std::invalid_argument for bad options,
// EInOutError or Exception when writing fails.
void MakeSampleVideo(const std::string& fileName, const TSampleVideoOptions& options,
                     const std::function<bool()>& stopWanted = {});

class ESampleStopped : public Exception {
 public:
  ESampleStopped() : Exception("Stopped on request") {}
};
