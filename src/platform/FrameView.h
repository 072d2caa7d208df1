// A frame's pixels where they already lie, in a decoded 24-bit bitmap or straight in the bytes read
// from a video (8-bit grey, 16-bit grey, 24-bit rows stored either way up), possibly only a band
// of its rows. The centring and the crop work on this, so that a frame is never converted first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Bitmap.h"

struct TFrameView {
  const std::uint8_t* Base = nullptr;  // the first byte of picture row FirstRow
  int FirstRow = 0;
  std::ptrdiff_t Stride = 0;  // from a picture row to the one below; negative when stored bottom up
  int Width = 0;
  int Height = 0;  // of the whole picture, whatever part of it the view holds
  // 1: 8-bit grey; 2: 16-bit little-endian grey, whose high byte is the grey; 3: blue, green, red.
  int PixelBytes = 3;

  // Picture row y (0 the top row); only rows the view holds may be asked for.
  const std::uint8_t* Row(int y) const {
    return Base + static_cast<std::ptrdiff_t>(y - FirstRow) * Stride;
  }
  // The byte of a pixel that the centring samples and a Y800 output keeps: green, or the grey.
  int GreenOffset() const { return PixelBytes == 1 ? 0 : 1; }
  // True when the three channels of a pixel are all its grey byte.
  bool Grey() const { return PixelBytes != 3; }
};

// A 24-bit bitmap as a view.
inline TFrameView ViewOf(const TBitmap& frame) {
  TFrameView view;
  view.Base = frame.ScanLine(0);
  view.Stride = static_cast<std::ptrdiff_t>(frame.RowBytes());
  view.Width = frame.Width();
  view.Height = frame.Height();
  view.PixelBytes = 3;
  return view;
}
