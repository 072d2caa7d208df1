// Combines the frames of a calibration capture into a master, pixel by pixel: the mean of each
// pixel's samples within Kappa deviations of a robust centre, the median of 15 frames spread
// through the capture, the deviation from the same frames (1.4826 × their median distance from
// it, and at least the frame's median such deviation). One round of clipping: a cosmic ray, a
// satellite, a frame of another exposure are left out, and the noise of the mean is about 0.8 of a
// median's. A pixel none of whose samples is kept takes that median.
//
// Two passes that stream the capture: the 15 frames first, then every frame once, in order, a
// few at a time in pieces of rows, its kept samples added to sums per pixel. Memory holds the 15
// frames (freed before the second pass) and the sums, 6 bytes a pixel: it grows with the frame's
// size, never with the count of frames or threads.
#pragma once

#include <cstdint>
#include <string>

#include "calibration/MasterFrame.h"
#include "formats/VideoSource.h"

struct TMasterBuild {
  float Kappa = 3;
  // Threads that read the frames (when the capture allows) and add them up, each its own rows.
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
