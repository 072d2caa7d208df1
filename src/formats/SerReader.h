// TSerReader: opens SER files, the planetary capture format: a 178-byte little-endian header
// beginning with "LUCAM-RECORDER", then the frames one after another (top row first), then
// optionally one 64-bit time stamp per frame. Mono, raw colour (Bayer) and RGB/BGR frames of 8 or
// 16-bit samples. The source is only ever read; every size from the file is checked before use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/FileVideoSource.h"
#include "formats/VideoSource.h"
#include "platform/ByteSource.h"

// True when the file begins with the SER file identifier, whatever its name.
bool IsSerFile(ByteSource& file);

class TSerReader final : public TFileVideoSource {
 public:
  TSerReader();

  std::uint32_t FrameCount() const override;
  const TVideoLayout& Layout() const override;
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  void WillRead(std::int32_t first, std::int32_t end) override;
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override;
  const TCaptureTexts& Texts() const override;

  // The byte order taken for 16-bit samples (the data decides; see SerReader.cpp).
  bool BigEndianSamples() const;

 private:
  struct TState;
  explicit TSerReader(TState* state);
  TState* F;  // owned by TFileVideoSource
};
