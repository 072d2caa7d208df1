/*
 * Lays out a SER file in one byte vector: a zero-filled 178-byte header patched at fixed offsets,
 * then the frames back to back, then optional time stamps. Header values are not checked against
 * the frames, so a test can make them disagree. StoreSamples separately turns sample values into
 * bytes that can serve as a frame.
 */
#include "support/SerBuilder.h"

#include <algorithm>
#include <cstring>

namespace {

// Low byte first on every host; the four bytes must already exist, since nothing here grows the
// vector.
void Put32(TBytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TBytes BuildSer(const TSerFile& file) {
  TBytes bytes(178, 0);
  std::memcpy(bytes.data(), "LUCAM-RECORDER", 14);
  Put32(bytes, 18, static_cast<std::uint32_t>(file.ColorId));
  Put32(bytes, 22, static_cast<std::uint32_t>(file.LittleEndianFlag));
  Put32(bytes, 26, static_cast<std::uint32_t>(file.Width));
  Put32(bytes, 30, static_cast<std::uint32_t>(file.Height));
  Put32(bytes, 34, static_cast<std::uint32_t>(file.Depth));
  Put32(bytes, 38,
        static_cast<std::uint32_t>(
            file.FrameCount.value_or(static_cast<std::int32_t>(file.Frames.size()))));
  std::size_t at = 42;
  // The texts start at 42, 82 and 122, ending at 162 where the dates begin. Shorter ones keep the
  // header's zeros as padding.
  for (const std::string* text : {&file.Observer, &file.Instrument, &file.Telescope}) {
    std::memcpy(&bytes[at], text->data(), std::min<std::size_t>(text->size(), 40));
    at += 40;
  }
  for (int i = 0; i < 8; ++i) {
    bytes[162 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(file.DateTime) >> 8 * i);
    bytes[170 + i] =
        static_cast<std::uint8_t>(static_cast<std::uint64_t>(file.DateTimeUtc) >> 8 * i);
  }
  for (const TBytes& frame : file.Frames) bytes.insert(bytes.end(), frame.begin(), frame.end());
  // One stamp per stored frame, whatever FrameCount says. Frames beyond Times get filler bytes:
  // frame 1 gives 0x42 to 0x49.
  if (file.Trailer)
    for (std::size_t f = 0; f < file.Frames.size(); ++f)
      for (int i = 0; i < 8; ++i)
        bytes.push_back(
            f < file.Times.size()
                ? static_cast<std::uint8_t>(static_cast<std::uint64_t>(file.Times[f]) >> 8 * i)
                : static_cast<std::uint8_t>(0x41 + f + i));
  return bytes;
}

TBytes StoreSamples(const std::vector<std::uint16_t>& samples, int depth, bool bigEndian) {
  TBytes bytes;
  for (std::uint16_t s : samples) {
    const auto high = static_cast<std::uint8_t>(s >> 8), low = static_cast<std::uint8_t>(s);
    // The high byte is dropped here, so 0x1FF is stored as 0xFF.
    if (depth <= 8) {
      bytes.push_back(low);
    } else if (bigEndian) {
      bytes.push_back(high);
      bytes.push_back(low);
    } else {
      bytes.push_back(low);
      bytes.push_back(high);
    }
  }
  return bytes;
}
