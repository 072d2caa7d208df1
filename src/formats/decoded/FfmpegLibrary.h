// FFmpeg's libraries, opened when the first video needs them rather than when the program starts:
// with the libraries they bring in they are well over a hundred, whose loading cost every run
// 90 ms and 20 MiB, also the runs on captures that the native readers read. The functions used
// are called through Ffmpeg().
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// Every FFmpeg function the decoded video calls.
#define VORLISK_FFMPEG_FUNCTIONS(F)                                                           \
  F(av_dict_get)                                                                              \
  F(av_find_best_stream)                                                                      \
  F(av_frame_alloc) F(av_frame_free) F(av_frame_get_buffer) F(av_frame_move_ref) F(av_free)   \
      F(av_freep) F(av_get_pix_fmt_name) F(av_log_set_level) F(av_malloc) F(av_packet_alloc)  \
          F(av_packet_free) F(av_packet_unref) F(av_parse_time) F(av_pix_fmt_desc_get)        \
              F(av_read_frame) F(av_rescale_q) F(av_seek_frame) F(av_strerror)                \
                  F(avcodec_alloc_context3) F(avcodec_flush_buffers) F(avcodec_free_context)  \
                      F(avcodec_get_name) F(avcodec_open2) F(avcodec_parameters_to_context)   \
                          F(avcodec_receive_frame) F(avcodec_send_packet)                     \
                              F(avformat_alloc_context) F(avformat_close_input)               \
                                  F(avformat_find_stream_info) F(avformat_open_input)         \
                                      F(avio_alloc_context) F(avio_context_free) F(avio_seek) \
                                          F(sws_freeContext) F(sws_getCoefficients)           \
                                              F(sws_getColorspaceDetails) F(sws_getContext)   \
                                                  F(sws_scale) F(sws_setColorspaceDetails)

struct TFfmpegLibrary {
#define VORLISK_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  VORLISK_FFMPEG_FUNCTIONS(VORLISK_FFMPEG_POINTER)
#undef VORLISK_FFMPEG_POINTER
  // Why FFmpeg cannot be used (a library or a function missing); empty when it can.
  std::string Problem;
};

// The libraries, opened on the first call, from any thread; never closed.
const TFfmpegLibrary& Ffmpeg();
