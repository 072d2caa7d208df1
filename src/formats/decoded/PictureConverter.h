// Turns a decoded picture into the samples a TVideoSource hands over, with libswscale as ffmpeg
// itself converts (the same scaler flags and colour details), so that the luma of a YUV video is
// what `ffmpeg -i FILE -pix_fmt gray` gives: limited-range luma expanded to full range.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "formats/VideoSource.h"
#include "formats/decoded/DecodedView.h"
#include "formats/decoded/FfmpegObjects.h"

// The samples a decoded picture of `decoded` format becomes in `view`, and the pixel format
// libswscale makes them in.
struct TPictureFormat {
  AVPixelFormat Target = AV_PIX_FMT_GRAY8;
  TSampleFormat Samples;
  bool WithLuma = false;  // colour that carries an 8-bit luma plane too, for the centring
};
TPictureFormat PictureFormatFor(AVPixelFormat decoded, TDecodedView view);

class TPictureConverter {
 public:
  // Converts `frame` (already checked to have the video's width and height) into rows of
  // width × pixel bytes, one after the other, at `out`. False, with the reason, when the picture's
  // format cannot be converted.
  bool Convert(const AVFrame& frame, const TPictureFormat& format, std::uint8_t* out,
               std::string& problem);

 private:
  bool LearnLumaTable(AVPixelFormat from, AVColorRange range, AVColorSpace space);

  TScalerPtr FScaler;
  // The grey of each 8-bit luma value, for pictures of FTableFrom, FTableRange and FTableSpace.
  std::array<std::uint8_t, 256> FLumaTable{};
  bool FTableTried = false, FTableReady = false;
  // The table is a line (grey = (y × FLineScale + FLineOffset) >> 16, held to 0 to 255), computed
  // a row at a time with vector instructions: so for the usual limited and full-range luma.
  bool FOnLine = false;
  std::int32_t FLineScale = 0, FLineOffset = 0;
  AVPixelFormat FTableFrom = AV_PIX_FMT_NONE;
  AVColorRange FTableRange = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace FTableSpace = AVCOL_SPC_UNSPECIFIED;
  // What FScaler was made for.
  int FWidth = 0, FHeight = 0;
  AVPixelFormat FFrom = AV_PIX_FMT_NONE, FTo = AV_PIX_FMT_NONE;
  AVColorRange FRange = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace FSpace = AVCOL_SPC_UNSPECIFIED;
};
