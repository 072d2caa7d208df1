// TDecodedVideo: a video that FFmpeg's libraries demux and decode (H.264, H.265, ProRes, MJPEG,
// FFV1, HuffYUV, YUV formats... in MP4, MOV, MKV, AVI), served through TVideoSource.
//
// A decoder works forward from a key frame, so frames are best read in order: asking for the
// next frame decodes it, for the frame held it is reused, for another it seeks to the key frame
// at or before it and decodes forward (the preview's seek to frame N). One thread reads at a
// time; FFmpeg's own threads decode, fed by a thread of ours that runs a few pictures ahead of the
// reads and converts them (TDecodeAhead). The frame count and the frames' times come from a scan of
// the stream's packets at open (read, not decoded). A frame the decoder cannot give is one
// unreadable frame with its reason; the frames after it are read on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/VideoSource.h"
#include "formats/decoded/DecodedView.h"
#include "platform/ByteSource.h"

class TDecodedVideo final : public TVideoSource {
 public:
  // Larger pictures are refused before anything is allocated for them.
  static constexpr int MaxSide = 16384;
  static constexpr std::int64_t MaxPixels = std::int64_t{1} << 26;

  TDecodedVideo();
  ~TDecodedVideo() override;
  TDecodedVideo(const TDecodedVideo&) = delete;
  TDecodedVideo& operator=(const TDecodedVideo&) = delete;

  // Threads FFmpeg decodes with; 0 lets it choose. Applies from the next Open.
  void SetDecodeThreads(int threads) { FThreads = threads; }

  // Closes the current file, then opens `source`; `name` becomes OpenFileName(). False with the
  // reason in LastError when FFmpeg finds no video stream it can decode. Never throws.
  bool Open(std::unique_ptr<ByteSource> source, const std::string& name);
  void Close();

  // Hands the frames over as their 8-bit luma (grey) instead of as decoded (Stored).
  void SetView(TDecodedView view);
  // What the container and codec are called ("h264 in mov,mp4,m4a,3gp,3g2,mj2"), for the log.
  const std::string& Description() const;
  // Why frame Index could not be read, once a read of it failed; empty otherwise.
  std::string FrameProblem(std::int32_t Index) const;
  // Every frame that could not be read so far, with its reason.
  const std::map<std::int32_t, std::string>& FrameProblems() const;

  std::uint32_t FrameCount() const override;
  std::string OpenFileName() const override;
  const TVideoLayout& Layout() const override;
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override { return false; }
  bool CostlyToReadAgain() const override { return true; }
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override;
  const TCaptureTexts& Texts() const override;
  const std::string& LastError() const override { return FLastError; }

 private:
  struct TState;
  std::unique_ptr<TState> F;  // null while no file is open
  int FThreads = 0;
  std::string FLastError;
  const TVideoLayout FNoLayout{};
  const std::vector<std::int64_t> FNoTimes{};
  const TCaptureTexts FNoTexts{};
  const std::string FNoText{};
  const std::map<std::int32_t, std::string> FNoProblems{};
};
