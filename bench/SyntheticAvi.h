// Writes a small uncompressed AVI of the synthetic planet for the benchmarks: 8-bit grey ("Y800")
// or 24-bit bitmaps stored bottom row first, as most capture programs write them.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SyntheticPlanet.h"
#include "avi/FourCC.h"

namespace bench_avi {

inline void PutCode(std::vector<std::uint8_t>& out, const char* code) {
  out.insert(out.end(), code, code + 4);
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  WriteLE32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}
inline void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  WriteLE16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}
// Starts a list or chunk; the size is patched by End.
inline std::size_t Begin(std::vector<std::uint8_t>& out, const char* id,
                         const char* type = nullptr) {
  PutCode(out, id);
  // An offset and not a pointer, because the vector may reallocate as the contents are appended.
  const std::size_t sizeAt = out.size();
  Put32(out, 0);
  if (type) PutCode(out, type);
  return sizeAt;
}
// The size leaves out its own four bytes but counts a list's type code. The pad byte comes after
// the patch, so an odd chunk's size excludes it while the enclosing list, ended later, includes
// it. Inner chunks must therefore be ended before outer ones.
inline void End(std::vector<std::uint8_t>& out, std::size_t sizeAt) {
  WriteLE32(out.data() + sizeAt, static_cast<std::uint32_t>(out.size() - sizeAt - 4));
  if (out.size() % 2) out.push_back(0);
}

}  // namespace bench_avi

inline void WriteSyntheticAvi(const std::string& path, int width, int height, int frames,
                              bool grey) {
  using namespace bench_avi;
  // Colour rows are padded to a multiple of four bytes: width 5 gives (15 + 3) & ~3 = 16. Grey
  // rows are not padded.
  const std::uint32_t stride = grey ? width : (3u * width + 3u) & ~3u;
  const std::uint32_t frameBytes = stride * height;
  std::vector<std::uint8_t> out;
  const std::size_t riff = Begin(out, "RIFF", "AVI ");
  const std::size_t hdrl = Begin(out, "LIST", "hdrl");
  const std::size_t avih = Begin(out, "avih");
  // 100000 microseconds a frame must agree with the stream header's scale 1 and rate 10 below;
  // 0x10 announces the index written at the end.
  for (std::uint32_t v : {100000u, 0u, 0u, 0x10u, std::uint32_t(frames), 0u, 1u, frameBytes,
                          std::uint32_t(width), std::uint32_t(height), 0u, 0u, 0u, 0u})
    Put32(out, v);
  End(out, avih);
  const std::size_t strl = Begin(out, "LIST", "strl");
  const std::size_t strh = Begin(out, "strh");
  PutCode(out, "vids");
  if (grey)
    PutCode(out, "Y800");
  else
    Put32(out, 0);
  for (std::uint32_t v : {0u, 0u, 0u, 1u, 10u, 0u, std::uint32_t(frames), frameBytes, ~0u, 0u})
    Put32(out, v);
  for (int v : {0, 0, width, height}) Put16(out, static_cast<std::uint16_t>(v));
  End(out, strh);
  const std::size_t strf = Begin(out, "strf");
  // The header's 40 bytes are these 12, two 16-bit fields, the four-byte compression code and the
  // five values after it.
  for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)}) Put32(out, v);
  Put16(out, 1);
  Put16(out, grey ? 8 : 24);
  if (grey)
    PutCode(out, "Y800");
  else
    Put32(out, 0);
  for (std::uint32_t v : {frameBytes, 0u, 0u, 0u, 0u}) Put32(out, v);
  End(out, strf);
  End(out, strl);
  End(out, hdrl);

  const std::size_t movi = Begin(out, "LIST", "movi");
  // Index offsets count from the list's type code, just after its size field, so the first frame's
  // offset is 4.
  const std::size_t moviCode = movi + 4;
  std::vector<std::uint32_t> offsets;
  // Reused for each frame; the zeroed padding at the row ends is never written again.
  std::vector<std::uint8_t> frame(frameBytes);
  for (int n = 0; n < frames; ++n) {
    for (int y = 0; y < height; ++y) {
      // Grey rows are stored top first, colour rows bottom first: y = 0 lands in the last row.
      std::uint8_t* row =
          frame.data() + static_cast<std::size_t>(grey ? y : height - 1 - y) * stride;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = PlanetValue(width, height, n, x, y);
        if (grey) {
          row[x] = v;
        } else {
          // Blue, green, red, with green keeping the planet's value: 200 becomes 150, 200, 200.
          // Red peaks at 227, so nothing overflows a byte.
          row[3 * x] = static_cast<std::uint8_t>(v * 3 / 4);
          row[3 * x + 1] = v;
          row[3 * x + 2] = static_cast<std::uint8_t>(v / 2 + 100);
        }
      }
    }
    offsets.push_back(static_cast<std::uint32_t>(out.size() - moviCode));
    const std::size_t chunk = Begin(out, "00db");
    out.insert(out.end(), frame.begin(), frame.end());
    End(out, chunk);
  }
  End(out, movi);
  const std::size_t idx1 = Begin(out, "idx1");
  for (std::uint32_t offset : offsets) {
    PutCode(out, "00db");
    Put32(out, 0x10);
    Put32(out, offset);
    // The frame's own size, without the chunk's eight-byte header or pad byte.
    Put32(out, frameBytes);
  }
  End(out, idx1);
  End(out, riff);

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A failed open is caught here too, since writing to an unopened stream leaves it in a failed
  // state.
  if (!file) throw std::runtime_error("cannot write " + path);
}
