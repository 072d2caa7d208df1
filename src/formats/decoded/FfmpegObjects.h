// FFmpeg's objects held by std::unique_ptr, each freed by its own function, so that no error path
// leaks one; and FFmpeg's error codes in words.
#pragma once

#include <memory>
#include <string>

#include "formats/decoded/FfmpegLibrary.h"

struct TFormatContextFree {
  void operator()(AVFormatContext* context) const { Ffmpeg().avformat_close_input(&context); }
};
struct TCodecContextFree {
  void operator()(AVCodecContext* context) const { Ffmpeg().avcodec_free_context(&context); }
};
struct TPacketFree {
  void operator()(AVPacket* packet) const { Ffmpeg().av_packet_free(&packet); }
};
struct TFrameFree {
  void operator()(AVFrame* frame) const { Ffmpeg().av_frame_free(&frame); }
};
struct TScalerFree {
  void operator()(SwsContext* scaler) const { Ffmpeg().sws_freeContext(scaler); }
};

using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextFree>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TScalerPtr = std::unique_ptr<SwsContext, TScalerFree>;

// FFmpeg's words for an error code ("Invalid data found when processing input").
inline std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (Ffmpeg().av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
  return text;
}
