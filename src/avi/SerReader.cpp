#include "avi/SerReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "avi/FourCC.h"

namespace tinyavi {

namespace {

constexpr char FileId[] = "LUCAM-RECORDER";
constexpr std::size_t FileIdSize = sizeof FileId - 1;

enum : std::int32_t {
  ColourMono = 0,
  FirstBayer = 8,  // 8 RGGB ... 19 MYYC; read as mono, one grey per photosite
  LastBayer = 19,
  ColourRgb = 100,
  ColourBgr = 101,
};

// At most this much of the first frame is looked at to tell the byte order.
constexpr std::size_t ByteOrderSampleBytes = 4 << 20;

std::uint8_t HighByte(unsigned value, int shift) {
  return static_cast<std::uint8_t>(std::min(value >> shift, 255u));
}

template <bool BigEndian>
unsigned Sample16(const std::uint8_t* p) {
  return BigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

void Mono8Row(const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, target += 3) target[0] = target[1] = target[2] = source[x];
}

void Rgb8Row(const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, source += 3, target += 3) {
    target[0] = source[2];
    target[1] = source[1];
    target[2] = source[0];
  }
}

void Bgr8Row(const std::uint8_t* source, std::uint8_t* target, int width) {
  std::memcpy(target, source, static_cast<std::size_t>(width) * 3);
}

template <bool BigEndian, int Shift>
void Mono16Row(const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, source += 2, target += 3)
    target[0] = target[1] = target[2] = HighByte(Sample16<BigEndian>(source), Shift);
}

template <bool BigEndian, int Shift, bool Rgb>
void Colour16Row(const std::uint8_t* source, std::uint8_t* target, int width) {
  for (int x = 0; x < width; ++x, source += 6, target += 3) {
    const std::uint8_t first = HighByte(Sample16<BigEndian>(source), Shift);
    const std::uint8_t second = HighByte(Sample16<BigEndian>(source + 2), Shift);
    const std::uint8_t third = HighByte(Sample16<BigEndian>(source + 4), Shift);
    target[0] = Rgb ? third : first;
    target[1] = second;
    target[2] = Rgb ? first : third;
  }
}

// Row decoders of 16-bit samples by shift (1 to 8: depths 9 to 16).
template <bool BigEndian, std::size_t... S>
constexpr std::array<TRowDecoder, 8> Mono16Rows(std::index_sequence<S...>) {
  return {Mono16Row<BigEndian, static_cast<int>(S) + 1>...};
}
template <bool BigEndian, bool Rgb, std::size_t... S>
constexpr std::array<TRowDecoder, 8> Colour16Rows(std::index_sequence<S...>) {
  return {Colour16Row<BigEndian, static_cast<int>(S) + 1, Rgb>...};
}

TRowDecoder Decoder16(std::int32_t colour, bool bigEndian, int shift) {
  constexpr auto shifts = std::make_index_sequence<8>();
  static constexpr std::array<TRowDecoder, 8> table[2][3] = {
      {Mono16Rows<false>(shifts), Colour16Rows<false, true>(shifts),
       Colour16Rows<false, false>(shifts)},
      {Mono16Rows<true>(shifts), Colour16Rows<true, true>(shifts),
       Colour16Rows<true, false>(shifts)}};
  const int kind = colour == ColourRgb ? 1 : colour == ColourBgr ? 2 : 0;
  return table[bigEndian ? 1 : 0][kind][static_cast<std::size_t>(shift - 1)];
}

// Which byte of the 16-bit samples is the high one, judged from the data; `flagBigEndian` when the
// data shows nothing (a frame of one value). The header's flag cannot be trusted: the format's
// document says 1 for little-endian, yet most capture programs write 0 for their little-endian
// data, and others follow the document. So the data decides:
// - with a declared depth below 16 the high byte of every sample stays below 2^(depth - 8), which
//   the low byte of a real picture does not;
// - a byte that is 0 in every sample while the other is not is the low byte: 8-bit data stored as
//   value x 256 (16-bit data whose every value lies below 256 is the same bytes in the other order,
//   and is read as such 8-bit data too);
// - otherwise the high byte changes far less from one sample to the next than the low byte, which
//   wraps around with every step of 256 (sensor noise alone keeps the low byte busy).
bool DataLooksBigEndian(const std::uint8_t* bytes, std::size_t size, int depth,
                        bool flagBigEndian) {
  std::array<unsigned, 2> largest{0, 0};
  std::array<std::uint64_t, 2> variation{0, 0};
  for (std::size_t at = 0; at + 1 < size; at += 2)
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const unsigned b = bytes[at + lane];
      largest[lane] = std::max(largest[lane], b);
      if (at >= 2)
        variation[lane] +=
            b > bytes[at - 2 + lane] ? b - bytes[at - 2 + lane] : bytes[at - 2 + lane] - b;
    }
  // Lane 0 is the first byte of each sample: the high byte in big-endian data.
  if (depth < 16) {
    const unsigned highest = (1u << (depth - 8)) - 1;
    if ((largest[0] <= highest) != (largest[1] <= highest)) return largest[0] <= highest;
  }
  if ((largest[0] == 0) != (largest[1] == 0)) return largest[1] == 0;
  if (variation[0] != variation[1]) return variation[0] < variation[1];
  return flagBigEndian;
}

}  // namespace

bool IsSerFile(ByteSource& file) {
  std::array<char, FileIdSize> id;
  file.Seek(0);
  return file.ReadExact(id.data(), id.size()) && std::memcmp(id.data(), FileId, FileIdSize) == 0;
}

std::string ReadSerVideo(ByteSource& file, TSerVideo& video) {
  video = TSerVideo{};
  std::array<std::uint8_t, SerHeaderSize> header;
  file.Seek(0);
  if (!file.ReadExact(header.data(), header.size())) return "the SER file's header is cut short";
  const auto field = [&](std::size_t at) {
    return static_cast<std::int32_t>(ReadLE32(&header[at]));
  };
  const std::int32_t colour = field(18);
  const std::int32_t littleEndianFlag = field(22);
  const std::int32_t width = field(26);
  const std::int32_t height = field(30);
  const std::int32_t depth = field(34);
  const std::uint32_t declaredFrames = ReadLE32(&header[38]);

  const bool mono = colour == ColourMono || (colour >= FirstBayer && colour <= LastBayer);
  if (!mono && colour != ColourRgb && colour != ColourBgr)
    return fmt::format("the SER colour ID {} is not supported", colour);
  if (depth < 1 || depth > 16)
    return fmt::format("the SER pixel depth {} is not usable (1 to 16 bits)", depth);
  if (width <= 0 || height <= 0)
    return fmt::format("the frame size {} x {} is not usable", width, height);
  if (width > TBitmap::MaxSide || height > TBitmap::MaxSide)
    return fmt::format("the frame size {} x {} is too large (at most {} pixels a side)", width,
                       height, TBitmap::MaxSide);

  // Both sides are at most TBitmap::MaxSide: no product below overflows 64 bits.
  const std::uint64_t sampleBytes = depth > 8 ? 2 : 1;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * (mono ? 1 : 3) * sampleBytes;
  TFrameLayout& layout = video.Layout;
  layout.Mode = ModeSer;
  layout.Width = width;
  layout.Height = height;
  layout.RowStride = rowBytes;
  layout.BytesNeeded = rowBytes * static_cast<std::uint64_t>(height);
  video.FrameBytes = layout.BytesNeeded;

  const std::uint64_t dataBytes = file.Size() - SerHeaderSize;  // the header arrived whole
  const std::uint64_t complete = std::min<std::uint64_t>(dataBytes / video.FrameBytes, 0x7fffffff);
  // A header count of 0 is a capture that crashed before writing it. The time stamps that may
  // follow the frames are no frame: a count from the header ends before them.
  video.FrameCount = static_cast<std::uint32_t>(
      declaredFrames == 0 ? complete : std::min<std::uint64_t>(declaredFrames, complete));

  if (sampleBytes == 1) {
    layout.DecodeRow = mono ? Mono8Row : colour == ColourRgb ? Rgb8Row : Bgr8Row;
    // Grey and blue-green-red rows can be used as they lie; red-green-blue ones must be turned.
    layout.InPlacePixelBytes = mono ? 1 : colour == ColourRgb ? 0 : 3;
    return {};
  }
  std::vector<std::uint8_t> sample(
      static_cast<std::size_t>(std::min<std::uint64_t>(video.FrameBytes, ByteOrderSampleBytes)));
  if (video.FrameCount > 0 && file.ReadExact(sample.data(), sample.size()))
    video.BigEndian =
        DataLooksBigEndian(sample.data(), sample.size(), depth, littleEndianFlag != 0);
  else
    video.BigEndian = littleEndianFlag != 0;  // as capture programs write it: 0 little-endian
  layout.DecodeRow = Decoder16(colour, video.BigEndian, depth - 8);
  return {};
}

}  // namespace tinyavi
