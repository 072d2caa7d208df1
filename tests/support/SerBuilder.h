// Test-only writer of SER files in memory: the 178-byte header with every field settable, the
// frames as given, and optionally the trailer of 64-bit time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

struct TSerFile {
  std::int32_t ColorId = 0;  // 0 mono, 8-19 Bayer, 100 RGB, 101 BGR
  std::int32_t LittleEndianFlag = 0;
  std::int32_t Width = 4;
  std::int32_t Height = 2;
  std::int32_t Depth = 8;
  std::optional<std::int32_t> FrameCount;  // of the header; default: the number of frames
  std::vector<TBytes> Frames;              // each exactly as stored
  bool Trailer = false;                    // one 64-bit time stamp per frame after the frames
  std::vector<std::int64_t> Times;         // the trailer's stamps; default: made-up ones
  std::string Observer = "Observer", Instrument, Telescope;  // cut at 40 bytes
  std::int64_t DateTime = 0, DateTimeUtc = 0;
};

TBytes BuildSer(const TSerFile& file);

// Samples of `depth` bits in the byte order asked for: one byte each up to 8 bits, else two.
TBytes StoreSamples(const std::vector<std::uint16_t>& samples, int depth, bool bigEndian);
