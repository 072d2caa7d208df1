// TImageFolder: a folder of FITS, TIFF or PNG images read as one capture, a frame per image in
// natural name order ("f2" before "f10"). Files that are not such images are passed over. All the
// images must be alike (kind, size, colours, depth, mosaic), or the folder is refused naming the
// first odd one; an image that cannot be decoded is one unreadable frame.
//
// Each frame is its own file, decoded whole when first read: the decoded frames of the last few
// reads are kept, so that a frame read in bands is decoded once. Frames may be read from several
// threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/ImageFile.h"
#include "formats/VideoSource.h"

class TImageFolder final : public TVideoSource {
 public:
  // Closes the current folder, then opens the named one. False, with LastError saying why, when it
  // holds no image that can be read or images that are not alike. Never throws.
  bool Open(const std::string& folder);
  void Close();

  std::uint32_t FrameCount() const override { return static_cast<std::uint32_t>(FFiles.size()); }
  std::string OpenFileName() const override { return FFolder; }
  const TVideoLayout& Layout() const override { return FLayout; }
  bool GetFrame(std::int32_t Index, TBitmap& Bitmap) override;
  bool FrameReadable(std::int32_t Index) override;
  bool ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                      std::uint8_t* buffer) override;
  bool ConcurrentFrameReads() const override { return !FFiles.empty(); }
  bool CheckFrame(std::int32_t Index) override;
  const std::vector<std::int64_t>& Times() const override { return FTimes; }
  const TCaptureTexts& Texts() const override { return FTexts; }
  const std::string& LastError() const override { return FLastError; }

  // The image file of frame Index.
  const std::string& FramePath(std::int32_t Index) const { return FFiles[Index].Path; }

 private:
  struct TFrameFile {
    std::string Path;
    std::string Problem;    // why its header could not be read; empty when it could
    std::int64_t Time = 0;  // from its header; 0 when it has none
  };
  using TDecoded = std::shared_ptr<const TImage>;

  bool Fail(std::string reason) {
    FLastError = std::move(reason);
    return false;
  }
  std::string ListImages(const std::string& folder);
  // Frame Index decoded, from the kept frames or the file; null with `error` saying why.
  TDecoded Decoded(std::int32_t Index, std::string& error);
  // Decodes into `image` (a frame let go of, whose room is used again, or a new one).
  std::shared_ptr<TImage> DecodeFile(std::int32_t Index, std::shared_ptr<TImage> image,
                                     std::string& error) const;
  bool InRange(std::int32_t Index) const {
    return Index >= 0 && static_cast<std::size_t>(Index) < FFiles.size();
  }

  std::string FFolder;
  std::vector<TFrameFile> FFiles;
  TImageInfo FKind;  // what every image must be like: the first one's header
  TDeepScale FScale;
  TVideoLayout FLayout;
  std::vector<std::int64_t> FTimes;
  TCaptureTexts FTexts;
  std::string FLastError;

  std::mutex FKeptLock;  // guards FKept and FSpare
  // The last frames decoded, oldest first.
  std::vector<std::pair<std::int32_t, std::shared_ptr<TImage>>> FKept;
  // Frames let go of that no reader holds: their room serves the next frames decoded (taking and
  // giving back hundreds of kilobytes a frame costs the system more than decoding them).
  std::vector<std::shared_ptr<TImage>> FSpare;
  std::size_t FKeepFrames = 1;
};
