// What an index or a walk of the movie data yields: where each frame chunk of the first stream
// lies. Internal to the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/FourCC.h"

namespace tinyavi {

struct TFrameTable {
  std::vector<std::uint64_t> Offsets;  // position in the file of each frame chunk's header
  std::uint32_t LastSize = 0;          // data size of the last frame entered
  // No more frames are entered than this: every frame needs a chunk header of its own, so a
  // file holds at most a size / 8 of them, and frame numbers are 32-bit signed.
  std::uint64_t Limit = 0;

  bool Full() const { return Offsets.size() >= Limit; }
  void Add(std::uint64_t chunkPosition, std::uint32_t size) {
    Offsets.push_back(chunkPosition);
    LastSize = size;
  }
};

// The limit for a file of `fileSize` bytes.
inline std::uint64_t FrameLimitFor(std::uint64_t fileSize) {
  constexpr std::uint64_t MaxFrameNumber = 0x7fffffff;
  return fileSize / 8 < MaxFrameNumber ? fileSize / 8 : MaxFrameNumber;
}

// True for the chunks of the first stream that hold a frame: "00db" (bitmap) and "00dc".
inline bool IsFrameChunk(std::uint32_t id) {
  return id == FourCC("00db") || id == FourCC("00dc");
}

}  // namespace tinyavi
