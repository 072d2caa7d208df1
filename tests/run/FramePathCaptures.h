// Small captures of every kind of input the frame path reads, in memory: frames that take every
// turn (centred, cut by the frame's edges, no planet, a chunk of the wrong size, a centre too near
// the edge, all white), for the tests that hold the batch run against a plain reference.
#pragma once

#include <memory>

#include "formats/VideoFile.h"
#include "support/RiffBuilder.h"

enum class TKind {
  Grey,
  PaddedGrey,
  Grey16,
  BgrBottomUp,
  BgrTopDown,
  PaletteBottomUp,
  GreyPaletteTopDown,  // a palette whose every entry is the grey of its index
  Ser16,               // SER mono, 16 bits
  Ser12Low,            // SER mono, 12 bits in the low bits of big-endian samples, 16 declared
  Ser12High,           // SER mono, 12 bits in the high bits, 12 declared
  SerRgb8,             // SER red, green, blue
  SerBgr14,            // SER blue, green, red of 14 bits
  MosaicGrey,          // 8-bit grey AVI named a GRBG mosaic
  MosaicSer12,         // SER RGGB mosaic of 12-bit samples
};

struct TKindCase {
  const char* Name;
  TKind Kind;
};

inline const TKindCase AllKinds[] = {
    {"8-bit grey", TKind::Grey},
    {"8-bit grey, rows padded to 4 bytes", TKind::PaddedGrey},
    {"16-bit grey", TKind::Grey16},
    {"24-bit, bottom row first", TKind::BgrBottomUp},
    {"24-bit, top row first", TKind::BgrTopDown},
    {"8-bit palette, bottom row first", TKind::PaletteBottomUp},
    {"8-bit grey palette, top row first", TKind::GreyPaletteTopDown},
    {"SER mono 16", TKind::Ser16},
    {"SER 12 bits low in big-endian 16, 16 declared", TKind::Ser12Low},
    {"SER 12 bits high in 16, 12 declared", TKind::Ser12High},
    {"SER RGB 8", TKind::SerRgb8},
    {"SER BGR 14", TKind::SerBgr14},
    {"8-bit grey named a GRBG mosaic", TKind::MosaicGrey},
    {"SER RGGB mosaic, 12 bits", TKind::MosaicSer12},
};

inline bool IsSer(TKind kind) {
  return kind >= TKind::Ser16 && kind != TKind::MosaicGrey;
}

constexpr int Width = 203, Height = 150;  // odd: grey and 24-bit rows get padding

// The capture of `kind` as its file holds it.
TBytes Capture(TKind kind);
// The capture opened from memory (a mosaic named by its pattern).
std::unique_ptr<TVideoFile> OpenCapture(TKind kind);
