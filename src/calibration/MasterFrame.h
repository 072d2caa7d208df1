// A master frame: the per-pixel combination of a calibration capture (a dark, a flat, a bias) at
// 32-bit float, in the sample units of the capture it came from, rows top first, with the layout
// it was taken in. Masters are compared by layout, never by depth: a dark's largest sample shows
// fewer bits than the lights' do, yet both come from the same camera in the same units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/BayerPattern.h"
#include "formats/VideoSource.h"
#include "platform/LargeBuffer.h"

struct TMasterFrame {
  int Width = 0;
  int Height = 0;
  TBayerPattern Pattern = TBayerPattern::None;  // of the top-left cell; None for mono
  // A flat already corrected for its dark and normalised to mean 1 per colour site (a saved
  // one): used as it is.
  bool PreparedFlat = false;
  // Width × Height, row by row from the top; a resize leaves new values to be written.
  std::vector<float, TLargeAllocator<float>> Pixels;
  std::string Source;        // the file it came from, for messages
  std::uint32_t Frames = 0;  // the frames combined; 0 for a master read from a single image

  bool Mosaic() const { return Pattern != TBayerPattern::None; }
  float At(int x, int y) const {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(x)];
  }
};

// The colour site of pixel (x, y) of a picture: 0 for mono, else its place in the 2 × 2 cell
// (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
inline int SiteOf(bool mosaic, int x, int y) {
  return mosaic ? (y & 1) * 2 + (x & 1) : 0;
}

// Why `master` cannot calibrate the capture `captureName` laid out as `layout` (another size,
// mono for a mosaic, another pattern), naming both files; empty when it can.
std::string MasterMismatch(const TMasterFrame& master, const std::string& role,
                           const TVideoLayout& layout, const std::string& captureName);
// The same between two masters (a flat and the dark taken for it).
std::string MasterMismatch(const TMasterFrame& master, const std::string& role,
                           const TMasterFrame& other, const std::string& otherRole);
