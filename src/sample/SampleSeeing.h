// Drawing a frame of the sample capture with seeing: the sharp disk blurred by the frame's seeing,
// dimmed by the sky's transparency, and laid on the sensor's sky with its noise and hot pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace sample_detail {

// A photosite that shines at least this bright in every frame.
struct THotPixel {
  int X, Y;
  std::uint8_t Value;
};

// The disk of one frame: its true centre and equatorial radius in pixels, its brightness (1 under
// a clear sky) and the standard deviation of the seeing's Gaussian blur in pixels.
struct TSeeingDisk {
  double X = 0, Y = 0, Radius = 0, Brightness = 1, Blur = 0;
};

// The hot pixels of a sensor of width × height: about one in 10 000 anywhere, and some on each
// edge of the frame, where a test for a planet cut by the edge must not take them for one.
std::vector<THotPixel> SeeingHotPixels(int width, int height, std::uint32_t seed);

// Draws frame `index` (w × h, resized here, 24 bits per pixel), in colour or as a mono camera sees
// it (grey in all three channels).
void DrawSeeingFrame(const TSeeingDisk& disk, std::int32_t index, bool colour, std::uint32_t seed,
                     const std::vector<THotPixel>& hotPixels, int w, int h, TBitmap& frame);

}  // namespace sample_detail
