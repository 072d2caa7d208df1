// TVideoFile: opens a capture, told apart by the file's content (a SER file named .avi is still
// read as SER), a folder of images (TImageFolder), or several captures joined into one
// (TJoinedSource), and serves its frames through TVideoSource. The native AVI and SER readers come
// first and keep what they read (exactly, at the cost of reading the file); any other video, or
// an AVI they refuse, goes to FFmpeg's libraries (TDecodedVideo). One capture at a time; the batch
// run and the preview hold one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/ImageFolder.h"
#include "formats/SerReader.h"
#include "formats/VideoSource.h"
#include "formats/decoded/DecodedVideo.h"
#include "formats/tinyAvi.h"
#include "platform/ByteSource.h"

class TJoinedSource;

class TVideoFile final : public TVideoSource {
 public:
  using TMessageCallback = TTinyAvi::TMessageCallback;

  // `showMessage` receives the AVI reader's one message (an unsupported stream handler), when
  // FFmpeg cannot read the file either.
  explicit TVideoFile(TMessageCallback showMessage = {});
  ~TVideoFile() override;

  // Closes the current file, then opens the named one (a folder as its images). Never throws.
  bool Open(const std::string& fileName);
  // Closes the current file, then opens all the named captures as one, in this order; its name is
  // the first one's. Never throws.
  bool Open(const std::vector<std::string>& parts);
  // The parts of a joined capture that hold no frame times (the capture then has none).
  std::vector<std::string> PartsWithoutTimes() const;
  // The same over bytes from any source (tests and fuzzing); `name` becomes OpenFileName().
  bool Open(std::unique_ptr<ByteSource> source, const std::string& name);
  void Close();
  // How the next files opened take 2-byte samples when the data should not decide.
  void SetSampleChoice(const TSampleChoice& choice);

  // Takes the open capture's grey samples for a raw colour mosaic of `pattern`: capture programs
  // write RAW8 and RAW16 frames as plain grey AVIs without recording the mosaic. Applies to
  // 8 and 16-bit grey captures and to SER mosaics (whose recorded pattern it replaces); None goes
  // back to what the file says. Empty text, or why the capture cannot take the pattern.
  std::string SetBayerPattern(TBayerPattern pattern);
  // Takes a mosaic (a Bayer SER, or a grey capture named a pattern) as plain mono samples, as if
  // no pattern were recorded: nothing is debayered and the square may start on any column and row.
  // Holds until the next Open or SetBayerPattern.
  void TakeMosaicAsMono();
  // Hands a decoded video's frames over as their 8-bit luma (what a Y800 output keeps: the grey
  // ffmpeg makes of them) instead of their colours, or back. No effect on the native readers'
  // files. Holds until the next Open; a Bayer pattern named before is dropped.
  void TakeLuma(bool luma);
  // Threads FFmpeg decodes with (0: its own choice); from the next Open.
  void SetDecodeThreads(int threads) { FDecoded.SetDecodeThreads(threads); }
  // For a video FFmpeg decodes, its codec and container ("h264 in mov,mp4,m4a,3gp,3g2,mj2");
  // empty for the native readers' files.
  std::string DecoderText() const;
  // Why frame Index could not be decoded, once a read of it failed (decoded videos only).
  std::string FrameProblem(std::int32_t Index) const;
  // Every frame of a decoded video that could not be decoded so far, with its reason.
  const std::map<std::int32_t, std::string>& FrameProblems() const;

  std::uint32_t FrameCount() const override;
  std::string OpenFileName() const override;
  const TVideoLayout& Layout() const override { return FLayout; }
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override;
  void WillRead(std::int32_t first, std::int32_t end) override;
  bool CostlyToReadAgain() const override { return FOpen && FOpen->CostlyToReadAgain(); }
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override;
  const TCaptureTexts& Texts() const override;
  const std::string& LastError() const override;

 private:
  bool OpenWith(std::unique_ptr<ByteSource> source, const std::string& name);

  TMessageCallback FShowMessage;  // for the parts of a joined capture
  TTinyAvi FAvi;
  TSerReader FSer;
  TDecodedVideo FDecoded;
  std::string FAviMessage;  // the AVI reader's message, held until FFmpeg has tried
  TImageFolder FFolder;
  std::unique_ptr<TJoinedSource> FJoined;
  TVideoSource* FOpen = nullptr;  // the reader holding the open file
  // The reader asked last, whose reason for a refusal LastError gives; null when the file was
  // refused before either reader saw it.
  TVideoSource* FAsked = nullptr;
  TVideoLayout FLayout;  // the open reader's, with the Bayer pattern named by the user
  std::string FLastError;
  const std::vector<std::int64_t> FNoTimes{};
  const TCaptureTexts FNoTexts{};
  const std::map<std::int32_t, std::string> FNoProblems{};
};
