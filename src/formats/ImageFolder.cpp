/*
 * Presents a folder of image files as a video with one frame per file. Open lists and probes the
 * files, takes the layout from the first readable header, then settles the scale and the sample
 * depth by decoding frames. Later reads go through Decoded, which looks among the kept frames and
 * otherwise has DecodeFile read the file outside the lock. Only the kept and spare frames are
 * guarded by that lock; the other fields must stay unchanged while frames are read, so Open and
 * Close may not overlap with reads.
 */
#include "formats/ImageFolder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <thread>

#include "formats/FrameDecode.h"
#include "formats/NaturalOrder.h"
#include "formats/SampleEvidence.h"
#include "platform/ByteSource.h"

namespace {

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string Describe(const TImageInfo& info) {
  const char* colours = info.Planes == 3                      ? "colour"
                        : info.Pattern != TBayerPattern::None ? BayerPatternName(info.Pattern)
                                                              : "grey";
  const char* depth = info.StoredBits == -32   ? "32-bit float"
                      : info.StoredBits == -64 ? "64-bit float"
                      : info.StoredBits == 64  ? "64-bit"
                      : info.StoredBits == 32  ? "32-bit"
                      : info.StoredBits == 16  ? "16-bit"
                                               : "8-bit";
  return fmt::format("a {} {} {} image of {} × {}", depth, colours, ImageKindName(info.Kind),
                     info.Width, info.Height);
}

// Times and texts may differ between images; these fields are the ones that decide the layout and
// the decoding.
bool Alike(const TImageInfo& a, const TImageInfo& b) {
  return a.Kind == b.Kind && a.Width == b.Width && a.Height == b.Height && a.Planes == b.Planes &&
         a.StoredBits == b.StoredBits && a.Pattern == b.Pattern;
}

// The kind of image the file holds by its first bytes, and its header; None for other files.
TImageKind ProbeFile(const std::string& path, TImageInfo& info, std::string& problem) {
  std::string error;
  std::unique_ptr<ByteSource> source = OpenFileSource(path, error);
  if (!source) return TImageKind::None;  // unreadable: not taken for an image
  std::uint8_t start[kImageSignatureBytes] = {};
  const TImageKind kind = ImageKindOf(start, source->ReadAt(0, start, sizeof start));
  if (kind == TImageKind::None) return kind;
  // An empty problem means a readable header to the callers, so a failed probe must leave some
  // text.
  if (!ProbeFor(kind)(*source, info, problem) && problem.empty()) problem = "cannot be read";
  return kind;
}

}  // namespace

// FLastError is left alone, so a caller can close first and then report why.
void TImageFolder::Close() {
  FFolder.clear();
  FFiles.clear();
  FKind = {};
  FScale = {};
  FLayout = {};
  FTimes.clear();
  FTexts = {};
  std::lock_guard lock(FKeptLock);
  FKept.clear();
  FSpare.clear();
}

// Appends to FFiles and may return with it partly filled; Open closes before the call and again
// when a problem comes back.
std::string TImageFolder::ListImages(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code failure;
  std::vector<std::string> names;
  // An error also turns the iterator into the end one, so `failure` is tested after the loop to
  // tell a broken listing from a finished one.
  for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    // An entry whose type cannot be found out is skipped through its own error code, without
    // failing the whole listing.
    std::error_code ignored;
    if (entry->is_regular_file(ignored)) names.push_back(entry->path().filename().string());
  }
  if (failure) return fmt::format("the folder cannot be read: {}", failure.message());
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  bool haveKind = false;
  std::string firstName;
  for (const std::string& name : names) {
    TImageInfo info;
    std::string problem;
    const std::string path = prefix + name;
    if (ProbeFile(path, info, problem) == TImageKind::None) continue;
    // Frame numbers are 32-bit signed, so the count must fit them.
    if (FFiles.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return "the folder holds too many images";
    // A file with a damaged header is neither compared nor used as the model for the others.
    if (problem.empty()) {
      if (!haveKind) {
        FKind = info;
        FTexts = info.Texts;
        firstName = name;
        haveKind = true;
      } else if (!Alike(info, FKind)) {
        return fmt::format("{} is {}, unlike {} ({}): the images of a folder must all be alike",
                           name, Describe(info), firstName, Describe(FKind));
      }
    }
    // Damaged images are entered too, because the position in FFiles is the frame number: if the
    // second of three is damaged, the third is still frame 2.
    FFiles.push_back({path, problem, info.TimeUtc});
  }
  if (FFiles.empty()) return "the folder holds no FITS, TIFF or PNG images";
  if (!haveKind)
    return fmt::format("none of the folder's {} images can be read ({}: {})", FFiles.size(),
                       NameOf(FFiles.front().Path), FFiles.front().Problem);
  return {};
}

bool TImageFolder::Open(const std::string& folder) {
  Close();
  FLastError.clear();
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) return Fail("not a folder");
  try {
    if (std::string problem = ListImages(folder); !problem.empty()) {
      Close();
      return Fail(std::move(problem));
    }
    FFolder = folder;
    // hardware_concurrency may return 0, hence the minimum of four; eight threads give 16 frames.
    FKeepFrames = std::max<std::size_t>(4, 2 * std::thread::hardware_concurrency());
    FLayout.Width = FKind.Width;
    FLayout.Height = FKind.Height;
    FLayout.Samples = FKind.Samples();
    FLayout.RowStride = FKind.RowBytes();
    FLayout.BytesNeeded = FKind.FrameBytes();
    // The frames' times, when every image that could be read has one.
    if (std::all_of(FFiles.begin(), FFiles.end(),
                    [](const TFrameFile& f) { return !f.Problem.empty() || f.Time != 0; }))
      for (const TFrameFile& file : FFiles) FTimes.push_back(file.Time);
    // DecodeFile is called directly, not through Decoded: FScale still has the factor 1 here, and
    // a frame decoded with it must not end up among the kept ones. Largest is taken before
    // scaling, so that factor does not affect it.
    if (FKind.Deep()) {
      // One scale for the capture, from the first frame that decodes.
      for (std::int32_t index = 0; index < static_cast<std::int32_t>(FFiles.size()); ++index) {
        std::string error;
        if (const auto image = DecodeFile(index, nullptr, error)) {
          FScale = DeepScaleFor(image->Largest, FKind.StoredBits < 0);
          break;
        }
      }
    }
    // Comes last because it reads through ReadFrameBytes, which needs BytesNeeded and the final
    // scale to be set. The frames it decodes stay among the kept ones.
    if (FLayout.Samples.SampleBytes == 2)
      FLayout.Samples.Depth = MeasureSampleDepth(
          FLayout, FrameCount(), 16,
          [this](std::uint32_t index, std::uint64_t offset, std::size_t count,
                 std::uint8_t* buffer) {
            return ReadFrameBytes(static_cast<std::int32_t>(index), offset, count, buffer);
          });
  } catch (const std::exception& e) {
    Close();
    return Fail(e.what());
  }
  return true;
}

// Index must be in range; nothing here checks it. When decoding fails, a spare passed in is freed
// rather than given back to FSpare.
std::shared_ptr<TImage> TImageFolder::DecodeFile(std::int32_t Index, std::shared_ptr<TImage> image,
                                                 std::string& error) const {
  const TFrameFile& file = FFiles[Index];
  const std::string name = NameOf(file.Path);
  if (!file.Problem.empty()) {
    error = name + ": " + file.Problem;
    return nullptr;
  }
  std::unique_ptr<ByteSource> source = OpenFileSource(file.Path, error);
  if (!source) {
    error = name + ": " + error;
    return nullptr;
  }
  std::uint8_t start[kImageSignatureBytes] = {};
  const TImageKind kind = ImageKindOf(start, source->ReadAt(0, start, sizeof start));
  if (!image) image = std::make_shared<TImage>();
  // The decoder depends on the kind, so this comes before the call. It also rules out None, for
  // which DecoderFor returns null.
  if (kind != FKind.Kind) {
    error = fmt::format("{}: is no longer a {} image", name, ImageKindName(FKind.Kind));
    return nullptr;
  }
  if (!DecoderFor(kind)(*source, FScale, *image, error)) {
    error = name + ": " + error;
    return nullptr;
  }
  // The file may have changed since the folder was opened.
  if (!Alike(image->Info, FKind)) {
    error = fmt::format("{}: is now {}, unlike the other images", name, Describe(image->Info));
    return nullptr;
  }
  // The header now matches FKind, so Pixels holds the BytesNeeded bytes that ReadFrameBytes and
  // DecodeFrame count on.
  return image;
}

TImageFolder::TDecoded TImageFolder::Decoded(std::int32_t Index, std::string& error) {
  std::shared_ptr<TImage> spare;
  {
    std::lock_guard lock(FKeptLock);
    // A hit does not move the entry, so frames leave in the order they were decoded, not by last
    // use.
    for (const auto& [index, image] : FKept)
      if (index == Index) return image;
    if (!FSpare.empty()) {
      spare = std::move(FSpare.back());
      FSpare.pop_back();
    }
  }
  // Decoding runs without the lock so that threads can decode side by side. Two threads that miss
  // the same frame each decode it and each add an entry.
  std::shared_ptr<TImage> image = DecodeFile(Index, std::move(spare), error);
  if (!image) return nullptr;
  std::lock_guard lock(FKeptLock);
  if (FKept.size() >= FKeepFrames) {
    // Held by nobody else (copies are only made under the lock): its room can serve again.
    if (FKept.front().second.use_count() == 1 && FSpare.size() < FKeepFrames)
      FSpare.push_back(std::move(FKept.front().second));
    // A reader still using this frame has its own shared pointer, so the pixels outlive the entry.
    FKept.erase(FKept.begin());
  }
  FKept.emplace_back(Index, image);
  return image;
}

bool TImageFolder::FrameReadable(std::int32_t Index) {
  std::string error;
  return InRange(Index) && Decoded(Index, error) != nullptr;
}

bool TImageFolder::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                                  std::uint8_t* buffer) {
  // Subtracting only after `offset` is known to fit keeps the test from wrapping, which offset +
  // count could do.
  if (!InRange(Index) || offset > FLayout.BytesNeeded || count > FLayout.BytesNeeded - offset)
    return false;
  // The reason is dropped rather than put in FLastError, which no lock guards while several
  // threads read.
  std::string error;
  const TDecoded image = Decoded(Index, error);
  if (!image) return false;
  std::memcpy(buffer, image->Pixels.data() + offset, count);
  return true;
}

bool TImageFolder::CheckFrame(std::int32_t Index) {
  // An empty list means nothing is open, since Open refuses a folder without images.
  if (FFiles.empty()) return Fail("no video is open");
  if (!InRange(Index))
    return Fail(
        fmt::format("frame {} is out of range (the folder has {} images)", Index, FFiles.size()));
  std::string error;
  if (!Decoded(Index, error)) return Fail(std::move(error));
  FLastError.clear();
  return true;
}

bool TImageFolder::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  if (!CheckFrame(Index)) return false;
  std::string error;
  // Usually finds the frame CheckFrame has just decoded. Other threads may have pushed it out
  // since, in which case it is decoded again and can fail, so the result is tested once more.
  const TDecoded image = Decoded(Index, error);
  if (!image) return Fail(std::move(error));
  // The bitmap is touched only once the frame is at hand, so a failed read leaves it as it was.
  // DecodeFrame relies on this format and size.
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(FLayout.Width, FLayout.Height);
  DecodeFrame(FLayout, image->Pixels.data(), Bitmap);
  return true;
}
