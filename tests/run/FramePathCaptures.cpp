#include "FramePathCaptures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/SerFormat.h"
#include "platform/ByteSource.h"
#include "support/SerBuilder.h"

namespace {

struct TSpot {
  int X, Y;
};

// A textured disc (values above 200, uneven so that the three-pixel average rounds both ways) with
// a faint tail above it, just over the threshold (rows that count with nothing bright in them), on
// a faint background below the threshold; no spot: background alone; a spot of -1: all white.
std::uint8_t PictureValue(const std::optional<TSpot>& spot, int x, int y) {
  if (spot && spot->X < 0) return 255;
  if (spot && (x - spot->X) * (x - spot->X) + (y - spot->Y) * (y - spot->Y) <= 144)
    return static_cast<std::uint8_t>(200 + (x * 13 + y * 7) % 53);
  if (spot && std::abs(x - spot->X) <= 6 && spot->Y - y > 12 && spot->Y - y <= 40) return 32;
  return static_cast<std::uint8_t>(3 + (x * 7 + y * 13) % 27);
}

// The palettes of the palette captures: entry v is about green v (its lowest bit turned, so that
// the greens are not the indexes), with other blues and reds; or grey v.
TBytes PictureValuePalette(bool grey) {
  TBytes bytes;
  for (int i = 0; i < 256; ++i) {
    const auto entry =
        grey ? std::vector<int>{i, i, i, 0} : std::vector<int>{255 - i, i ^ 1, i / 2, 0};
    for (int b : entry) bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

// Sensor noise for the bits below a sample's 8-bit view.
unsigned Noise(int x, int y, unsigned bits) {
  return static_cast<unsigned>(x * 37 + y * 11) & ((1u << bits) - 1);
}

TBytes StoredFrame(TKind kind, const std::optional<TSpot>& spot) {
  TBytes bytes;
  auto pad = [&bytes] {
    while (bytes.size() % 4 != 0) bytes.push_back(0xEE);
  };
  auto put16 = [&bytes](unsigned sample, bool bigEndian) {
    const auto high = static_cast<std::uint8_t>(sample >> 8),
               low = static_cast<std::uint8_t>(sample);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  };
  const bool bottomUp = kind == TKind::BgrBottomUp || kind == TKind::PaletteBottomUp;
  for (int stored = 0; stored < Height; ++stored) {
    const int y = bottomUp ? Height - 1 - stored : stored;
    for (int x = 0; x < Width; ++x) {
      const std::uint8_t v = PictureValue(spot, x, y);
      const std::uint8_t colour[3] = {static_cast<std::uint8_t>(v * 3 / 4), v,
                                      static_cast<std::uint8_t>(255 - v / 3)};  // blue, green, red
      switch (kind) {
        case TKind::Grey:
        case TKind::PaddedGrey:
        case TKind::PaletteBottomUp:
        case TKind::GreyPaletteTopDown:
        case TKind::MosaicGrey:
          bytes.push_back(v);
          break;
        case TKind::MosaicSer12:
          put16(v << 4, false);
          break;
        case TKind::Grey16:
        case TKind::Ser16:
          put16(v << 8 | Noise(x, y, 8), false);  // the low byte is not the grey
          break;
        case TKind::Ser12Low:
          put16(v << 4 | Noise(x, y, 4), true);
          break;
        case TKind::Ser12High:
          put16((v << 4 | Noise(x, y, 4)) << 4, false);
          break;
        case TKind::SerRgb8:
          for (int c = 2; c >= 0; --c) bytes.push_back(colour[c]);
          break;
        case TKind::SerBgr14:
          for (int c = 0; c < 3; ++c) put16(colour[c] << 6 | Noise(x, y + c, 6), false);
          break;
        default:
          bytes.insert(bytes.end(), colour, colour + 3);
          break;
      }
    }
    if (kind == TKind::PaddedGrey || kind == TKind::BgrBottomUp || kind == TKind::BgrTopDown ||
        kind == TKind::PaletteBottomUp || kind == TKind::GreyPaletteTopDown)
      pad();
  }
  return bytes;
}

// Frames that take every turn: centred, cut by the frame's edges, no planet, a chunk of the wrong
// size (refused; no planet in a SER file, whose frames have no chunks), a centre too near the edge,
// all white.

}  // namespace

TBytes Capture(TKind kind) {
  std::vector<std::optional<TSpot>> spots = {
      TSpot{100, 75}, TSpot{45, 46},   std::nullopt,  TSpot{150, 100},
      TSpot{20, 75},  TSpot{160, 109}, TSpot{-1, -1}, TSpot{101, 74},
  };
  if (IsSer(kind)) {
    spots[3] = std::nullopt;
    TSerFile file;
    file.Width = Width;
    file.Height = Height;
    file.Depth = kind == TKind::Ser12High || kind == TKind::MosaicSer12 ? 12
                 : kind == TKind::SerBgr14                              ? 14
                                                                        : 16;
    file.Depth = kind == TKind::SerRgb8 ? 8 : file.Depth;
    file.ColorId = kind == TKind::SerRgb8       ? 100
                   : kind == TKind::SerBgr14    ? 101
                   : kind == TKind::MosaicSer12 ? 8
                                                : 0;
    for (const auto& spot : spots) file.Frames.push_back(StoredFrame(kind, spot));
    return BuildSer(file);
  }
  TAviFile file;
  TAviStream& stream = file.Streams[0];
  stream.Width = Width;
  stream.Height = kind == TKind::BgrTopDown || kind == TKind::GreyPaletteTopDown ? -Height : Height;
  switch (kind) {
    case TKind::Grey:
    case TKind::PaddedGrey:
    case TKind::MosaicGrey:
      break;  // "Y800", 8 bits
    case TKind::Grey16:
      stream.Handler = stream.Compression = "Y16 ";
      stream.BitCount = 16;
      break;
    case TKind::PaletteBottomUp:
    case TKind::GreyPaletteTopDown:
      stream.Handler = "DIB ";
      stream.Compression = "";
      stream.FormatExtra = PictureValuePalette(kind == TKind::GreyPaletteTopDown);
      break;
    default:
      stream.Handler = "DIB ";
      stream.Compression = "";
      stream.BitCount = 24;
      break;
  }
  for (std::size_t i = 0; i < spots.size(); ++i) {
    TBytes frame = StoredFrame(kind, spots[i]);
    if (i == 3) frame.resize(frame.size() - 4);
    file.Frames.push_back(std::move(frame));
  }
  return BuildAvi(file).Bytes;
}

std::unique_ptr<TVideoFile> OpenCapture(TKind kind) {
  auto reader = std::make_unique<TVideoFile>();
  EXPECT_TRUE(reader->Open(std::make_unique<MemoryByteSource>(Capture(kind)), "capture.avi"))
      << reader->LastError();
  if (kind == TKind::MosaicGrey) {
    EXPECT_EQ(reader->SetBayerPattern(TBayerPattern::GRBG), "");
  }
  return reader;
}
