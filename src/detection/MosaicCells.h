// The brightness that the centring, the edge test and the quality score see in a raw colour
// mosaic: each 2 × 2 cell, whatever its colours, as the sum of its four samples scaled to 8 bits (a
// red or a blue planet is found as well as a white one). The vector paths that make many cells at
// once give the same values.
#pragma once

#include <algorithm>
#include <cstdint>

#include "formats/FrameDecode.h"
#include "formats/VideoSource.h"

// The shift that brings the sum of a cell's four samples to 8 bits.
inline int CellShift(const TSampleFormat& s) {
  return s.SampleBytes == 1 ? 2 : s.Depth - 8 + 2;
}

// The cell of 8-bit samples whose top-left sample is at `top`, with `below` under it.
inline unsigned ByteCell(const std::uint8_t* top, const std::uint8_t* below) {
  return (top[0] + top[1] + below[0] + below[1] + 0u) >> 2;
}

// The same for 2-byte samples stored in the given order: the sum shifted by `shift`, at most 255.
template <bool BigEndian>
inline unsigned WordCell(const std::uint8_t* top, const std::uint8_t* below, int shift) {
  const unsigned sum = StoredSample16(top, BigEndian) + StoredSample16(top + 2, BigEndian) +
                       StoredSample16(below, BigEndian) + StoredSample16(below + 2, BigEndian);
  return std::min(sum >> shift, 255u);
}
