#include "formats/decoded/PictureConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// The colour matrix ffmpeg's scale filter takes for a frame's colour space: BT.601 for any it
// does not know.
const int* MatrixFor(AVColorSpace space) {
  const bool known = space >= 1 && space <= 10 && space != 8;
  return sws_getCoefficients(known ? space : AVCOL_SPC_BT470BG);
}

}  // namespace

TPictureFormat PictureFormatFor(AVPixelFormat decoded, TDecodedView view) {
  TPictureFormat format;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoded);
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

bool TPictureConverter::Convert(const AVFrame& frame, const TPictureFormat& format,
                                std::uint8_t* out, std::string& problem) {
  const auto from = static_cast<AVPixelFormat>(frame.format);
  if (!FScaler || frame.width != FWidth || frame.height != FHeight || from != FFrom ||
      format.Target != FTo || frame.color_range != FRange || frame.colorspace != FSpace) {
    FScaler.reset(sws_getContext(frame.width, frame.height, from, frame.width, frame.height,
                                 format.Target, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!FScaler) {
      const char* name = av_get_pix_fmt_name(from);
      problem =
          std::string("its pixel format '") + (name ? name : "unknown") + "' cannot be converted";
      return false;
    }
    // As ffmpeg's scale filter does: a frame that states its range has it applied, with the
    // matrix of its colour space; the target keeps its own range (grey is full range, so a
    // limited-range luma is expanded).
    if (frame.color_range != AVCOL_RANGE_UNSPECIFIED) {
      int* inverse = nullptr;
      int* table = nullptr;
      int sourceFull = 0, targetFull = 0, brightness = 0, contrast = 0, saturation = 0;
      sws_getColorspaceDetails(FScaler.get(), &inverse, &sourceFull, &table, &targetFull,
                               &brightness, &contrast, &saturation);
      sws_setColorspaceDetails(FScaler.get(), MatrixFor(frame.colorspace),
                               frame.color_range == AVCOL_RANGE_JPEG, table, targetFull, brightness,
                               contrast, saturation);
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
  const int rows =
      sws_scale(FScaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  if (rows != frame.height) {
    problem = "its picture could not be converted";
    return false;
  }
  return true;
}
