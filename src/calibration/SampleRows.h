// The samples of stored rows of a mono or mosaic capture as plain numbers, and back: what the
// calibration works on, at the capture's own depth.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "formats/FrameDecode.h"
#include "formats/VideoSource.h"

// Samples in the host's byte order are copied as they lie; the other loops are written for the
// vectoriser.
inline void DecodeRow(const TSampleFormat& s, const std::uint8_t* stored, std::uint16_t* out,
                      int width) {
  if (s.SampleBytes == 2 && s.BigEndian == (std::endian::native == std::endian::big)) {
    std::memcpy(out, stored, 2 * static_cast<std::size_t>(width));
  } else if (s.SampleBytes == 1) {
    for (int x = 0; x < width; ++x) out[x] = stored[x];
  } else if (s.BigEndian) {
    for (int x = 0; x < width; ++x)
      out[x] = static_cast<std::uint16_t>(StoredSample16(stored + 2 * x, true));
  } else {
    for (int x = 0; x < width; ++x)
      out[x] = static_cast<std::uint16_t>(StoredSample16(stored + 2 * x, false));
  }
}

inline void EncodeRow(const TSampleFormat& s, const std::uint16_t* in, std::uint8_t* stored,
                      int width) {
  if (s.SampleBytes == 2 && s.BigEndian == (std::endian::native == std::endian::big)) {
    std::memcpy(stored, in, 2 * static_cast<std::size_t>(width));
  } else if (s.SampleBytes == 1) {
    for (int x = 0; x < width; ++x) stored[x] = static_cast<std::uint8_t>(in[x]);
  } else if (s.BigEndian) {
    for (int x = 0; x < width; ++x) {
      stored[2 * x] = static_cast<std::uint8_t>(in[x] >> 8);
      stored[2 * x + 1] = static_cast<std::uint8_t>(in[x]);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      stored[2 * x] = static_cast<std::uint8_t>(in[x]);
      stored[2 * x + 1] = static_cast<std::uint8_t>(in[x] >> 8);
    }
  }
}

// The picture row (0 at the top) that stored row `stored` holds, and the other way round: the
// same mapping both ways.
inline int PictureRow(const TVideoLayout& layout, int stored) {
  return layout.BottomUp ? layout.Height - 1 - stored : stored;
}

// The largest sample value of the capture's depth: calibrated samples are clipped to it.
inline unsigned LargestSample(const TSampleFormat& s) {
  return s.SampleBytes == 1 ? 255u : (1u << s.Depth) - 1u;
}
