// Combines the frames of a calibration capture into a master, pixel by pixel: the mean of each
// pixel's samples after two rounds of leaving out those further than Kappa deviations from the
// centre (first the median of a few frames, then the mean of the samples kept): a cosmic ray, a
// satellite, a frame of another exposure are left out, and the noise of the mean is about 0.8 of
// a median's.
//
// Memory stays bounded for captures of thousands of frames: the frames are combined in bands of
// rows, each band read from every frame in turn, so only band × frames samples are held. The
// reads are one contiguous stretch a frame, which a file serves at the speed of reading it once
// when the capture is in the cache, and in large sequential pieces when it is not; a streaming
// mean would need a second pass over the whole capture for the clipping.
#pragma once

#include <cstdint>
#include <string>

#include "calibration/MasterFrame.h"
#include "formats/VideoSource.h"

struct TMasterBuild {
  float Kappa = 3;
  // The samples held at once (band × frames): about twice this many bytes.
  std::uint64_t SamplesHeld = std::uint64_t{4} << 20;
  // Threads that read the frames (when the capture allows) and combine the pixels.
  int Threads = 1;
};

// The master of every readable frame of `capture` (a mono or mosaic capture whose layout has no
// problem), named `name` in messages. Throws ECalibration when the capture holds no usable frame or
// no raw samples. I/O errors throw EInOutError.
TMasterFrame BuildMaster(TVideoSource& capture, const std::string& name,
                         const TMasterBuild& build = {});

// The combination alone, for `frames` samples of `pixels` pixels laid out frame after frame
// (sample of frame f, pixel p at samples[f * pixels + p]), at most 65535 frames; results go to
// out[0, pixels).
void CombineSamples(const std::uint16_t* samples, std::size_t frames, std::size_t pixels,
                    float kappa, float* out);
