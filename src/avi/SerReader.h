// SER, the planetary capture format: a 178-byte little-endian header beginning with
// "LUCAM-RECORDER", then the frames one after another (top row first), then optionally one 64-bit
// time stamp per frame. Internal to the reader, which opens SER files like AVI files.
#pragma once

#include <cstdint>
#include <string>

#include "avi/tinyAviFrames.h"
#include "platform/ByteSource.h"

namespace tinyavi {

constexpr std::size_t SerHeaderSize = 178;

// True when the file begins with the SER file identifier, whatever its name.
bool IsSerFile(ByteSource& file);

struct TSerVideo {
  TFrameLayout Layout;  // of every frame; Mode is ModeSer
  std::uint64_t FrameBytes = 0;
  std::uint32_t FrameCount = 0;  // complete frames in the file
  bool BigEndian = false;        // the byte order taken for 16-bit samples
};

// Reads the header of a SER file and works out how its frames are decoded: mono 8 or 16 bits,
// Bayer mosaics as mono (one grey per photosite), RGB and BGR colour; of 16-bit samples the high
// byte after a shift by the declared depth when it is below 16. The frame count comes from the
// file's size when the header gives 0 (a crashed capture) and never counts a frame cut short.
// Empty text on success, else why the file cannot be read.
std::string ReadSerVideo(ByteSource& file, TSerVideo& video);

// Where frame `index` begins: the frames follow the header one after another.
inline std::uint64_t SerFramePosition(const TSerVideo& video, std::uint32_t index) {
  return SerHeaderSize + static_cast<std::uint64_t>(index) * video.FrameBytes;
}

}  // namespace tinyavi
