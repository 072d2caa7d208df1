// TJoinedSource: several captures read as one, in the order given: the parts of a capture that
// the capture program split at 2 or 4 GB, or any captures of one layout. Every part must have the
// first one's layout (size, samples, depth, mosaic, rows); frame times continue from part to part
// when every part has them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/VideoSource.h"

class TJoinedSource final : public TVideoSource {
 public:
  // Takes open parts (two or more, in order) with their file names. False, with LastError saying
  // why, when a part's layout differs from the first one's or the frames are too many.
  bool Open(std::vector<std::unique_ptr<TVideoSource>> parts, std::vector<std::string> names);
  void Close();

  // The names of the parts that hold no frame times (the joined capture then has none).
  const std::vector<std::string>& PartsWithoutTimes() const { return FUntimed; }

  std::uint32_t FrameCount() const override { return FCount; }
  std::string OpenFileName() const override;
  const TVideoLayout& Layout() const override { return FLayout; }
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override;
  void WillRead(std::int32_t first, std::int32_t end) override;
  bool CostlyToReadAgain() const override;
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override { return FTimes; }
  const TCaptureTexts& Texts() const override;
  const std::string& LastError() const override { return FLastError; }

 private:
  // The part that holds frame Index, and the frame's index in it; -1 when out of range.
  int PartOf(std::int32_t Index, std::int32_t& local) const;
  bool Fail(std::string reason) {
    FLastError = std::move(reason);
    return false;
  }
  bool PartFailed(int part);

  std::vector<std::unique_ptr<TVideoSource>> FParts;
  std::vector<std::string> FNames;
  std::vector<std::uint32_t> FStarts;  // the first frame of each part
  std::uint32_t FCount = 0;
  TVideoLayout FLayout;
  std::vector<std::int64_t> FTimes;
  std::vector<std::string> FUntimed;
  std::string FLastError;
  const TCaptureTexts FNoTexts{};
};
