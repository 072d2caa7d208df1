#include "formats/decoded/PictureConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The colour matrix ffmpeg's scale filter takes for a frame's colour space: BT.601 for any it
// does not know.
const int* MatrixFor(AVColorSpace space) {
  const bool known = space >= 1 && space <= 10 && space != 8;
  return Ffmpeg().sws_getCoefficients(known ? space : AVCOL_SPC_BT470BG);
}

}  // namespace

TPictureFormat PictureFormatFor(AVPixelFormat decoded, TDecodedView view) {
  TPictureFormat format;
  const AVPixFmtDescriptor* desc = Ffmpeg().av_pix_fmt_desc_get(decoded);
  const bool grey = desc && desc->nb_components <= 2 &&
                    (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  const bool deep = desc && desc->comp[0].depth > 8;
  TSampleFormat& samples = format.Samples;
  if (view == TDecodedView::Luma || (grey && !deep)) {
    format.Target = AV_PIX_FMT_GRAY8;
  } else if (grey) {
    format.Target = AV_PIX_FMT_GRAY16LE;
    samples.SampleBytes = 2;
    samples.Depth = 16;
  } else if (deep) {
    format.WithLuma = true;
    format.Target = AV_PIX_FMT_RGB48LE;
    samples.Kind = TSampleKind::Rgb;
    samples.SampleBytes = 2;
    samples.Depth = 16;
  } else {
    format.WithLuma = true;
    format.Target = AV_PIX_FMT_BGR24;
    samples.Kind = TSampleKind::Bgr;
  }
  return format;
}

namespace {

// A scaler as ffmpeg's scale filter makes one for a picture of this size, format, range and colour
// space: a frame that states its range has it applied, with the matrix of its colour space; the
// target keeps its own range (grey is full range, so a limited-range luma is expanded). Null when
// the format cannot be converted.
TScalerPtr NewScaler(int width, int height, AVPixelFormat from, AVPixelFormat to,
                     AVColorRange range, AVColorSpace space) {
  TScalerPtr scaler(Ffmpeg().sws_getContext(width, height, from, width, height, to, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr));
  if (scaler && range != AVCOL_RANGE_UNSPECIFIED) {
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0, targetFull = 0, brightness = 0, contrast = 0, saturation = 0;
    Ffmpeg().sws_getColorspaceDetails(scaler.get(), &inverse, &sourceFull, &table, &targetFull,
                                      &brightness, &contrast, &saturation);
    Ffmpeg().sws_setColorspaceDetails(scaler.get(), MatrixFor(space), range == AVCOL_RANGE_JPEG,
                                      table, targetFull, brightness, contrast, saturation);
  }
  return scaler;
}

// The luma of an 8-bit YUV format: one byte a sample, in plane 0 (packed or not).
const AVComponentDescriptor* ByteLuma(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = Ffmpeg().av_pix_fmt_desc_get(format);
  if (!desc || desc->nb_components < 1 ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                      AV_PIX_FMT_FLAG_HWACCEL)) != 0)
    return nullptr;
  const AVComponentDescriptor& luma = desc->comp[0];
  const bool bytes = luma.depth == 8 && luma.shift == 0 && (luma.step == 1 || luma.step == 2);
  return bytes && luma.plane == 0 ? &luma : nullptr;
}

// A straight line through a table of greys: Scale and Offset such that the grey of every sample y
// is (y × Scale + Offset) >> 16, held to 0 to 255, when there are such numbers.
struct TGreyLine {
  bool Found = false;
  std::int32_t Scale = 0, Offset = 0;
};

TGreyLine LineThrough(const std::array<std::uint8_t, 256>& greys) {
  constexpr std::int64_t One = 1 << 16;
  // The slope between the ends of the part of the table that is not held at 0 or 255.
  int low = 0, high = 255;
  while (low < 255 && greys[low + 1] == 0) ++low;
  while (high > 0 && greys[high - 1] == 255) --high;
  const std::int64_t guess = high > low ? (greys[high] - greys[low]) * One / (high - low) : One;
  for (std::int64_t scale = std::max<std::int64_t>(guess - 4096, 0); scale <= guess + 4096;
       ++scale) {
    // The offsets that give every sample its grey: [lowest, highest).
    std::int64_t lowest = INT32_MIN, highest = INT32_MAX;
    for (std::int64_t y = 0; y < 256 && lowest < highest; ++y) {
      const std::int64_t grey = greys[static_cast<std::size_t>(y)];
      if (grey > 0) lowest = std::max(lowest, grey * One - y * scale);
      if (grey < 255) highest = std::min(highest, (grey + 1) * One - y * scale);
    }
    if (lowest < highest)
      return {true, static_cast<std::int32_t>(scale), static_cast<std::int32_t>(lowest)};
  }
  return {};
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VORLISK_GREYS_CLONES \
  __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#else
#define VORLISK_GREYS_CLONES
#endif

// The greys of `count` luma bytes on the line: the compiler makes vector code of it, where the
// table took a load a byte.
VORLISK_GREYS_CLONES void GreysOnLine(const std::uint8_t* luma, std::uint8_t* grey, int count,
                                      std::int32_t scale, std::int32_t offset) {
  for (int x = 0; x < count; ++x) {
    const std::int32_t value = (luma[x] * scale + offset) >> 16;
    grey[x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

}  // namespace

// libswscale's grey of an 8-bit luma sample depends on the sample alone (at the same size nothing
// is filtered, and from 8 bits to 8 nothing is dithered): its grey of all 256 values, made from a
// ramp, is then looked up for every picture, the same bytes at a fraction of the cost.
bool TPictureConverter::LearnLumaTable(AVPixelFormat from, AVColorRange range, AVColorSpace space) {
  FTableReady = FOnLine = false;
  constexpr int Width = 256, Height = 2;
  TFramePtr ramp(Ffmpeg().av_frame_alloc());
  if (!ramp) return false;
  ramp->format = from;
  ramp->width = Width;
  ramp->height = Height;
  if (Ffmpeg().av_frame_get_buffer(ramp.get(), 0) < 0) return false;
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && ramp->buf[plane]; ++plane)
    std::memset(ramp->buf[plane]->data, 128, ramp->buf[plane]->size);
  const AVComponentDescriptor& luma = *ByteLuma(from);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      ramp->data[0][y * ramp->linesize[0] + x * luma.step + luma.offset] =
          static_cast<std::uint8_t>(x);
  const TScalerPtr scaler = NewScaler(Width, Height, from, AV_PIX_FMT_GRAY8, range, space);
  std::uint8_t grey[Width * Height + 64];
  std::uint8_t* planes[4] = {grey, nullptr, nullptr, nullptr};
  const int strides[4] = {Width, 0, 0, 0};
  if (!scaler || Ffmpeg().sws_scale(scaler.get(), ramp->data, ramp->linesize, 0, Height, planes,
                                    strides) != Height)
    return false;
  // Every row alike, or the grey depends on more than the sample: then the scaler does it all.
  if (!std::equal(grey, grey + Width, grey + Width)) return false;
  std::copy_n(grey, Width, FLumaTable.begin());
  FTableReady = true;
  const TGreyLine line = LineThrough(FLumaTable);
  FOnLine = line.Found;
  FLineScale = line.Scale;
  FLineOffset = line.Offset;
  // Checked once more against every grey: the bytes must be the scaler's.
  for (int y = 0; y < 256 && FOnLine; ++y) {
    std::uint8_t one = 0;
    const auto sample = static_cast<std::uint8_t>(y);
    GreysOnLine(&sample, &one, 1, FLineScale, FLineOffset);
    FOnLine = one == FLumaTable[static_cast<std::size_t>(y)];
  }
  return true;
}

bool TPictureConverter::Convert(const AVFrame& frame, const TPictureFormat& format,
                                std::uint8_t* out, std::string& problem) {
  const auto from = static_cast<AVPixelFormat>(frame.format);
  if (format.Target == AV_PIX_FMT_GRAY8) {
    if (const AVComponentDescriptor* luma = ByteLuma(from)) {
      if (!FTableTried || from != FTableFrom || frame.color_range != FTableRange ||
          frame.colorspace != FTableSpace) {
        FTableTried = true;
        FTableFrom = from;
        FTableRange = frame.color_range;
        FTableSpace = frame.colorspace;
        LearnLumaTable(from, frame.color_range, frame.colorspace);
      }
      if (FTableReady) {
        for (int y = 0; y < frame.height; ++y) {
          const std::uint8_t* row =
              frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0] + luma->offset;
          std::uint8_t* grey = out + static_cast<std::size_t>(y) * frame.width;
          if (luma->step == 1 && FOnLine)
            GreysOnLine(row, grey, frame.width, FLineScale, FLineOffset);
          else if (luma->step == 1)
            for (int x = 0; x < frame.width; ++x) grey[x] = FLumaTable[row[x]];
          else
            for (int x = 0; x < frame.width; ++x) grey[x] = FLumaTable[row[2 * x]];
        }
        return true;
      }
    }
  }
  if (!FScaler || frame.width != FWidth || frame.height != FHeight || from != FFrom ||
      format.Target != FTo || frame.color_range != FRange || frame.colorspace != FSpace) {
    FScaler = NewScaler(frame.width, frame.height, from, format.Target, frame.color_range,
                        frame.colorspace);
    if (!FScaler) {
      const char* name = Ffmpeg().av_get_pix_fmt_name(from);
      problem =
          std::string("its pixel format '") + (name ? name : "unknown") + "' cannot be converted";
      return false;
    }
    FWidth = frame.width;
    FHeight = frame.height;
    FFrom = from;
    FTo = format.Target;
    FRange = frame.color_range;
    FSpace = frame.colorspace;
  }
  std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
  const int strides[4] = {frame.width * format.Samples.PixelBytes(), 0, 0, 0};
  const int rows = Ffmpeg().sws_scale(FScaler.get(), frame.data, frame.linesize, 0, frame.height,
                                      planes, strides);
  if (rows != frame.height) {
    problem = "its picture could not be converted";
    return false;
  }
  return true;
}
