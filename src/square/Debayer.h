// Turns a raw colour (Bayer) mosaic into blue-green-red pixels.
//
// Method: the gradient-corrected linear interpolation of Malvar, He and Cutler ("High-quality
// linear interpolation for demosaicing of Bayer-patterned color images", ICASSP 2004). Each
// missing colour is the bilinear estimate corrected by the Laplacian of the colour the photosite
// did measure, through four fixed 5 × 5 kernels (weights in eighths):
//   - green at a red or blue site:         4 · centre + 2 · the four greens beside it
//                                          − 1 · the four same-colour sites two away;
//   - red or blue at a green site, the wanted colour to the left and right: 5 · centre
//     + 4 · left and right − 1 · the four diagonals − 1 · two to the left and right
//     + ½ · two above and below (and its transpose when the colour lies above and below);
//   - blue at a red site or red at a blue one: 6 · centre + 2 · the four diagonals
//                                          − 3/2 · the four same-colour sites two away.
// Why these: far sharper than bilinear interpolation (the Laplacian term restores the detail the
// averaging smears), no zipper pattern or coloured fringe along a bright planetary limb, and cheap
// (integer sums of at most 13 samples, no direction decisions), so it keeps pace with the frames.
// The sums are exact integers in sixteenths, rounded to nearest (halves up) and clamped to
// [0, maxValue].
//
// Borders: the mosaic is mirrored about its first and last row and column without repeating them
// (sample −1 is sample 1, −2 is 2), which keeps every mirrored site the colour it would have had,
// so a flat colour field comes back exact up to the edges. Any size from 1 × 1 works.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/BayerPattern.h"

// `mosaic`: `height` rows of `width` samples, top row first, `mosaicStride` samples from one row's
// start to the next (at least `width`); row 0's first cell is `pattern` (not None). `bgr`: height
// rows of width × 3 samples, blue, green, red, packed or, when `bgrStride` is given, that many
// samples from the start of one row to the next (negative: the rows go bottom first from `bgr`,
// the top row). Samples above `maxValue` are taken as they are; results are clamped to it.
void Debayer(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, int maxValue, std::uint16_t* bgr, std::ptrdiff_t bgrStride = 0);
void Debayer(const std::uint8_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
             TBayerPattern pattern, std::uint8_t* bgr, std::ptrdiff_t bgrStride = 0);

// The 8-bit views of what Debayer gives for samples of `depth` (9 to 16) bits (maxValue
// 2^depth − 1): each colour's top 8 bits, 255 for samples above the depth.
void DebayerViews(const std::uint16_t* mosaic, int width, int height, std::ptrdiff_t mosaicStride,
                  TBayerPattern pattern, int depth, std::uint8_t* bgr,
                  std::ptrdiff_t bgrStride = 0);

// The same for packed rows.
inline void Debayer(const std::uint16_t* mosaic, int width, int height, TBayerPattern pattern,
                    int maxValue, std::uint16_t* bgr) {
  Debayer(mosaic, width, height, width, pattern, maxValue, bgr);
}
inline void Debayer(const std::uint8_t* mosaic, int width, int height, TBayerPattern pattern,
                    std::uint8_t* bgr) {
  Debayer(mosaic, width, height, width, pattern, bgr);
}
