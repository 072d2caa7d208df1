// The colour filter of a raw colour (Bayer) sensor: the colours of the top-left 2 × 2 cell, read
// row by row. A square cut from a mosaic keeps its pattern only when it starts on an even column
// and an even row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TBayerPattern { None, RGGB, GRBG, GBRG, BGGR };

// "RGGB", "GRBG", "GBRG", "BGGR" (upper or lower case); nullopt for anything else.
inline std::optional<TBayerPattern> ParseBayerPattern(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper == "RGGB") return TBayerPattern::RGGB;
  if (upper == "GRBG") return TBayerPattern::GRBG;
  if (upper == "GBRG") return TBayerPattern::GBRG;
  if (upper == "BGGR") return TBayerPattern::BGGR;
  return std::nullopt;
}

inline const char* BayerPatternName(TBayerPattern pattern) {
  switch (pattern) {
    case TBayerPattern::RGGB:
      return "RGGB";
    case TBayerPattern::GRBG:
      return "GRBG";
    case TBayerPattern::GBRG:
      return "GBRG";
    case TBayerPattern::BGGR:
      return "BGGR";
    case TBayerPattern::None:
      break;
  }
  return "none";
}

// The pattern a row further down: what names the same mosaic read from its second row, or stored
// the other way up with an even number of rows.
inline TBayerPattern RowsSwapped(TBayerPattern pattern) {
  switch (pattern) {
    case TBayerPattern::RGGB:
      return TBayerPattern::GBRG;
    case TBayerPattern::GBRG:
      return TBayerPattern::RGGB;
    case TBayerPattern::GRBG:
      return TBayerPattern::BGGR;
    case TBayerPattern::BGGR:
      return TBayerPattern::GRBG;
    case TBayerPattern::None:
      break;
  }
  return pattern;
}

// The pattern a column further right.
inline TBayerPattern ColumnsSwapped(TBayerPattern pattern) {
  switch (pattern) {
    case TBayerPattern::RGGB:
      return TBayerPattern::GRBG;
    case TBayerPattern::GRBG:
      return TBayerPattern::RGGB;
    case TBayerPattern::GBRG:
      return TBayerPattern::BGGR;
    case TBayerPattern::BGGR:
      return TBayerPattern::GBRG;
    case TBayerPattern::None:
      break;
  }
  return pattern;
}
