// A stored frame's 8-bit view as a 24-bit bitmap (GetFrame of both readers), and the helpers that
// read stored samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/VideoSource.h"
#include "platform/Bitmap.h"

// A stored 2-byte sample in the byte order given.
inline unsigned StoredSample16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

// The 8-bit view of a sample of `depth` bits: its top 8 bits, 255 for anything above the depth.
inline std::uint8_t View8(unsigned sample, int depth) {
  return static_cast<std::uint8_t>(std::min(sample >> (depth - 8), 255u));
}

// The 8-bit views of `count` 2-byte samples of `depth` (9 to 16) bits in the host's byte order,
// which need not be aligned: sixteen at a time.
void Views16(const void* samples, std::uint8_t* out, std::size_t count, int depth);

// Decodes BytesNeeded bytes at `data` into `bitmap`, which already has the layout's size and 24
// bits per pixel. Row 0 of the bitmap is the top row of the picture; a pixel shows the 8-bit view
// of its samples (mono and mosaic samples as grey, palette entries as their colour).
void DecodeFrame(const TVideoLayout& layout, const std::uint8_t* data, TBitmap& bitmap);
