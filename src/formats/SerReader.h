// TSerReader: opens SER files, the planetary capture format: a 178-byte little-endian header
// beginning with "LUCAM-RECORDER", then the frames one after another (top row first), then
// optionally one 64-bit time stamp per frame. Mono, raw colour (Bayer) and RGB/BGR frames of 8 or
// 16-bit samples. The source is only ever read; every size from the file is checked before use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/VideoSource.h"
#include "platform/ByteSource.h"

// True when the file begins with the SER file identifier, whatever its name.
bool IsSerFile(ByteSource& file);

class TSerReader final : public TVideoSource {
 public:
  TSerReader();
  ~TSerReader() override;
  TSerReader(const TSerReader&) = delete;
  TSerReader& operator=(const TSerReader&) = delete;

  // Closes the current file, then opens the named one. Never throws.
  bool Open(const std::string& fileName);
  // The same over bytes from any source (tests and fuzzing); `name` becomes OpenFileName().
  bool Open(std::unique_ptr<ByteSource> source, const std::string& name);
  void Close();

  std::uint32_t FrameCount() const override;
  std::string OpenFileName() const override;
  const TVideoLayout& Layout() const override;
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override;
  void WillRead(std::int32_t first, std::int32_t end) override;
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override;
  const TCaptureTexts& Texts() const override;
  const std::string& LastError() const override;

  // How the next files opened take their 2-byte samples when the data should not decide.
  void SetSampleChoice(const TSampleChoice& choice);
  // The byte order taken for 16-bit samples (the data decides; see SerReader.cpp).
  bool BigEndianSamples() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};
