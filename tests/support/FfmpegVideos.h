// Videos written by ffmpeg for the decoded-video tests, and ffmpeg's own decode of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A planet for the tests: a bright textured disc of radius 50 on a dark sky (limited-range luma
// 16), bluish, 320 × 240, drifting 6 pixels right and 3 down a frame from (120, 100), at 10 frames
// a second, as raw 4:2:0 video in a NUT file.
inline constexpr int PlanetWidth = 320, PlanetHeight = 240;
inline double PlanetX(int frame) {
  return 120 + 6 * frame;
}
inline double PlanetY(int frame) {
  return 100 + 3 * frame;
}
// Writes `frames` frames of the planet to `path` (the master that the encodings are made from).
void WritePlanetMaster(const std::string& path, int frames);

// Encodes `master` into `path` with ffmpeg's output options `options` (codec, pixel format...).
// Empty, or ffmpeg's complaint.
std::string Encode(const std::string& master, const std::string& path,
                   const std::vector<std::string>& options);

// Every frame of `path` as ffmpeg decodes it into raw `pixelFormat` (gray, bgr24, rgb48le...),
// packed one after the other.
std::string FfmpegFrames(const std::string& path, const std::string& pixelFormat);

// Clears the data of picture `frame` (from 0) of an MJPEG AVI that ffmpeg wrote, whose "00dc"
// chunks hold one JPEG each, so that it cannot be decoded. False when there is no such chunk.
bool DamageMjpegPicture(std::vector<std::uint8_t>& avi, int frame);
