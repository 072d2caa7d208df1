#include "formats/tinyAvi.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "formats/FourCC.h"
#include "formats/FrameDecode.h"
#include "formats/FrameTable.h"
#include "formats/MoviWalk.h"
#include "formats/OpenDmlIndex.h"
#include "formats/SampleEvidence.h"
#include "formats/SerReader.h"
#include "formats/tinyAviChunks.h"
#include "formats/tinyAviFrames.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"

using namespace tinyavi;

namespace {

constexpr const char* InvalidFormatMessage =
    "Invalid movie format; only Y8, Y16 and windows bitmap movies are supported!";

constexpr std::size_t MainHeaderSize = 56;
constexpr std::size_t StreamHeaderSize = 56;  // read whatever size the "strh" chunk declares
constexpr std::size_t IndexEntrySize = 16;
constexpr std::size_t IndexEntriesPerRead = 1024;
constexpr std::size_t ScanBlockSize = 8192;
constexpr std::size_t MaxScannedFrames = 20000;
// An index whose first frame offset lies below this counts from the "movi" code; otherwise every
// offset is a position in the file. Writers have done both.
constexpr std::uint32_t RelativeOffsetLimit = 100;

// A four-character code for a message: printable characters as they are, others as '?'.
std::string CodeText(std::uint32_t code) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    if (c >= 0x20 && c < 0x7f) text[i] = c;
  }
  return text;
}

}  // namespace

struct TTinyAvi::TState final : TReaderState {
  TMessageCallback FShowMessage;
  bool FIndexed = false;  // a header parse or scan has succeeded; never cleared
  // The data of the frame being decoded: as many bytes as a frame's decode needs, sized per Open.
  std::vector<std::uint8_t> FBuffer;
  TBitmapInfoHeader FFormat;  // of the last video stream
  std::int32_t FMode = ModeNone;
  std::uint32_t FFrameCount = 0;  // never more than FOffsets holds
  std::int32_t FStreams = 0;
  std::uint32_t FAviWidth = 0;
  std::uint32_t FAviHeight = 0;
  std::uint32_t FFrameSize = 0;         // only frame chunks of exactly this size are decoded
  std::uint64_t FMoviPos = 0;           // position of the list type code "movi"
  std::vector<std::uint64_t> FOffsets;  // position in the file of each frame chunk's header
  TVideoLayout FLayout;
  TPalette FPalette{};                      // of an 8-bit bitmap stream
  bool FGreyPalette = false;                // each entry given is (i, i, i)
  std::optional<TChunkHeader> FSuperIndex;  // the first stream's OpenDML "indx", when it has one
  // The header list named a video format that is not read: no scan may then find frames in the
  // file, which it would read as grey whatever they hold.
  bool FFormatRefused = false;
  // The header list named a video format that is read (FMode and FFormat hold it): when the parse
  // fails after it, the scan reads the frames it finds in that format.
  bool FFormatAccepted = false;
  const std::vector<std::int64_t> FNoTimes{};
  const TCaptureTexts FNoTexts{};

  std::string ReadStructure() override;
  bool ParseHeaders();
  bool ReadStreamList(std::int32_t number, std::uint64_t& position);
  bool ReadPaletteOf(const TChunkHeader& strf);
  void FindSuperIndex(std::uint64_t position, std::uint64_t end);
  bool FindIndex(std::uint64_t position, bool& sawMovi, TChunkHeader& idx1);
  bool ReadIndex(std::uint32_t totalFrames);
  void WalkOnAfterIndex(std::uint32_t totalFrames);
  void UseFrameTable(const TFrameTable& table);
  bool ScanChunks();
  void MeasureDepth();
  // GetFrame's checks, in its order; false with the reason in FLastError.
  bool CheckIndex(std::int32_t Index);
  bool CheckHeader(std::int32_t Index);

  // Where the stored bytes of frame Index begin: after its chunk header.
  std::uint64_t FrameData(std::int32_t Index) const {
    return FOffsets[static_cast<std::uint32_t>(Index)] + 8;
  }
  enum class TChunkCheck { Good, Missing, WrongSize };
  // GetFrame's test of frame Index's chunk header: it must be all there and give the video's frame
  // size, which `size` receives.
  TChunkCheck CheckChunk(std::int32_t Index, std::uint32_t& size) const {
    std::uint8_t header[8];
    if (FFile->ReadAt(FOffsets[static_cast<std::size_t>(Index)], header, sizeof header) !=
        sizeof header) {
      ThrowIfCutShort();
      return TChunkCheck::Missing;
    }
    // The identifier is not checked: the index or the scan has already named this a frame.
    size = ReadLE32(header + 4);
    return size == FFrameSize ? TChunkCheck::Good : TChunkCheck::WrongSize;
  }
};

std::string TTinyAvi::TState::ReadStructure() {
  if (IsSerFile(*FFile)) return "a SER file, not an AVI file";
  bool indexed = ParseHeaders();
  if (!indexed && !FFormatRefused) {
    // The parse's reason tells more than the scan's about a file that neither can read.
    std::string parseProblem = std::move(FLastError);
    indexed = ScanChunks();
    if (!indexed) FLastError = std::move(parseProblem);
  }
  if (!indexed) return FLastError.empty() ? "the file could not be read" : FLastError;
  FLayout = MakeFrameLayout(FMode, FFormat, FFrameSize);
  FLayout.Palette = FPalette;
  // A grey palette's pixels are grey samples: a raw colour mosaic may be named for them.
  if (FMode == ModePal8 && FGreyPalette) FLayout.Samples.Kind = TSampleKind::Mono;
  if (FLayout.Problem.empty() && FLayout.BytesNeeded > FFileSize)
    FLayout.Problem = "the frames are larger than the file";
  if (FLayout.Problem.empty() && FFrameCount > 0) FBuffer.resize(FLayout.BytesNeeded);
  if (FLayout.Problem.empty() && FLayout.Samples.SampleBytes == 2) MeasureDepth();
  return {};
}

bool TTinyAvi::TState::ParseHeaders() {
  ByteSource& file = *FFile;
  file.Seek(0);
  FFormatRefused = false;
  FFormatAccepted = false;
  TChunkHeader chunk;
  if (!ReadChunkHeader(file, chunk) || chunk.ListKind != FourCC("RIFF") ||
      chunk.Id != FourCC("AVI "))
    return Fail("not an AVI file");
  TChunkHeader hdrl;
  if (!ReadChunkHeader(file, hdrl) || hdrl.ListKind != FourCC("LIST") || hdrl.Id != FourCC("hdrl"))
    return Fail("the AVI file has no header list");
  if (!ReadChunkHeader(file, chunk) || chunk.ListKind != 0 || chunk.Id != FourCC("avih") ||
      chunk.Size != MainHeaderSize)
    return Fail("the AVI main header is missing or damaged");
  std::array<std::uint8_t, MainHeaderSize> mainHeader;
  if (!file.ReadExact(mainHeader.data(), mainHeader.size()))
    return Fail("the AVI main header is cut short");
  const std::uint32_t totalFrames = ReadLE32(&mainHeader[16]);
  FStreams = static_cast<std::int32_t>(ReadLE32(&mainHeader[24]));
  FAviWidth = ReadLE32(&mainHeader[32]);
  FAviHeight = ReadLE32(&mainHeader[36]);
  if (FStreams <= 0) return Fail("the AVI file declares no streams");

  std::uint64_t streamList = chunk.DataPos + MainHeaderSize;
  FSuperIndex.reset();
  for (std::int32_t number = 1; number <= FStreams; ++number)
    if (!ReadStreamList(number, streamList)) return false;

  if (!hdrl.EndsWithin(FFileSize))
    return Fail("the AVI header list reaches past the end of the file");

  // Files over 1 GiB continue in "RIFF" "AVIX" segments that only the OpenDML index covers ("idx1"
  // holds the first segment at most), so it is used whenever it holds frames. Its frame count is
  // what the indexes hold: writers disagree about the main header's total frames on such files.
  if (FSuperIndex) {
    TFrameTable table;
    table.Limit = FrameLimitFor(FFileSize);
    ReadOpenDmlIndex(*FFile, *FSuperIndex, table);
    if (!table.Offsets.empty()) {
      // A capture that stopped inside a later segment has written no index for it (ffmpeg, killed
      // there, leaves a super index naming the earlier segments only): the complete frames after
      // the last one indexed are found by walking on from it.
      WalkMovieChunksAfter(*FFile, *std::max_element(table.Offsets.begin(), table.Offsets.end()),
                           table);
      UseFrameTable(table);
      return true;
    }
  }
  bool sawMovi = false;
  TChunkHeader idx1;
  if (FindIndex(hdrl.End(), sawMovi, idx1)) {
    if (ReadIndex(totalFrames)) {
      // A file cut inside its index has lost the entries of its last frames, not the frames.
      if (!idx1.EndsWithin(FFileSize) && sawMovi) WalkOnAfterIndex(totalFrames);
      FIndexed = true;
      return true;
    }
    // An index that leads nowhere is no better than none: the movie data is walked instead.
  }
  if (!sawMovi) return false;
  // A capture that crashed or lost power leaves sound headers but no index, and sizes of "RIFF"
  // and "movi" that are 0 or wrong: its frames are found by walking the movie data itself.
  TFrameTable table;
  table.Limit = FrameLimitFor(FFileSize);
  WalkMovieChunks(*FFile, FMoviPos + 4, table);
  if (table.Offsets.empty()) return Fail("the file has no index and no complete frame");
  UseFrameTable(table);
  return true;
}

void TTinyAvi::TState::UseFrameTable(const TFrameTable& table) {
  FOffsets = table.Offsets;
  FFrameSize = table.LastSize;
  FFrameCount = static_cast<std::uint32_t>(FOffsets.size());
  FIndexed = true;
}

// One "strl" list at `position`; leaves `position` where the next one begins.
bool TTinyAvi::TState::ReadStreamList(std::int32_t number, std::uint64_t& position) {
  ByteSource& file = *FFile;
  file.Seek(position);
  TChunkHeader list;
  if (!ReadChunkHeader(file, list) || list.ListKind != FourCC("LIST") || list.Id != FourCC("strl"))
    return Fail(fmt::format("stream {} has no stream list", number));
  // Past the end of the file when the size is damaged: the next stream's read then fails.
  position = list.SizeDamaged ? FFileSize + 1 : list.End();

  TChunkHeader chunk;
  std::array<std::uint8_t, StreamHeaderSize> streamHeader;
  if (!ReadChunkHeader(file, chunk) || chunk.Id != FourCC("strh") ||
      !file.ReadExact(streamHeader.data(), streamHeader.size()))
    return Fail(fmt::format("stream {} has no stream header", number));
  if (ReadLE32(&streamHeader[0]) != FourCC("vids"))
    return Fail(fmt::format("stream {} is not a video stream; only files with video alone are read",
                            number));
  const std::uint32_t handler = ReadLE32(&streamHeader[4]);
  std::int32_t mode = ModeForHandler(handler);
  if (mode == ModeNone) {
    FFormatRefused = true;
    if (FShowMessage) FShowMessage(InvalidFormatMessage);
    return Fail(fmt::format("the video format '{}' is not supported", CodeText(handler)));
  }

  // The format is expected right after 56 bytes of stream header, whatever size "strh" declares.
  std::array<std::uint8_t, BitmapInfoHeaderSize> format;
  TChunkHeader strf;
  if (!ReadChunkHeader(file, strf) || strf.Id != FourCC("strf"))
    return Fail(fmt::format("stream {} has no format after its stream header", number));
  if (!file.ReadExact(format.data(), format.size()))
    return Fail(fmt::format("the format of stream {} is cut short", number));
  // The mode changes together with the format, so that they always describe the same stream.
  FFormat = ParseBitmapInfoHeader(format.data());
  if (IsGreyCompression(FFormat.biCompression)) mode = ModeGrey8;
  if (mode == ModeBgr24 && FFormat.biBitCount == 8) mode = ModePal8;
  FMode = mode;
  if (FMode == ModePal8 && !ReadPaletteOf(strf)) return false;
  // Judged per stream: a later stream that fails the parse (sound, say) must not leave a scan to
  // read frames of a format no frame can be decoded in, or to read them as grey.
  if (std::string problem = FormatProblem(FMode, FFormat); !problem.empty()) {
    FFormatRefused = true;
    return Fail(problem);
  }
  FFormatAccepted = true;
  if (number == 1 && !list.SizeDamaged && strf.EndsWithin(list.End()))
    FindSuperIndex(strf.End() + strf.Size % 2, list.End());
  return true;
}

// The colours of an 8-bit bitmap stream follow the 40-byte header in its format chunk.
bool TTinyAvi::TState::ReadPaletteOf(const TChunkHeader& strf) {
  const std::uint64_t size = strf.EndsWithin(FFileSize) && strf.Size > BitmapInfoHeaderSize
                                 ? std::min<std::uint64_t>(strf.Size - BitmapInfoHeaderSize, 1024)
                                 : 0;
  std::array<std::uint8_t, 1024> entries{};
  FFile->Seek(strf.DataPos + BitmapInfoHeaderSize);
  const std::size_t got = FFile->Read(entries.data(), static_cast<std::size_t>(size));
  if (std::string problem = ReadPalette(FFormat, entries.data(), got, FPalette, FGreyPalette);
      !problem.empty()) {
    FFormatRefused = true;
    return Fail(problem);
  }
  return true;
}

// Looks for the OpenDML super index among the chunks after the format, up to the stream list's end.
void TTinyAvi::TState::FindSuperIndex(std::uint64_t position, std::uint64_t end) {
  TChunkHeader chunk;
  while (position < end) {
    FFile->Seek(position);
    if (!ReadChunkHeader(*FFile, chunk) || !chunk.EndsWithin(end)) return;
    if (chunk.ListKind == 0 && chunk.Id == FourCC("indx")) {
      FSuperIndex = chunk;
      return;
    }
    position = chunk.End() + chunk.Size % 2;
  }
}

// Walks the chunks after the header list up to "idx1", leaving the file at its first entry and
// its header in `chunk`. `sawMovi` tells whether the movie list was met on the way.
bool TTinyAvi::TState::FindIndex(std::uint64_t position, bool& sawMovi, TChunkHeader& chunk) {
  ByteSource& file = *FFile;
  for (;;) {
    file.Seek(position);
    if (!ReadChunkHeader(file, chunk)) return Fail("the file has no index");
    if (chunk.Id == FourCC("idx1")) return true;
    if (chunk.Id == FourCC("movi") && !sawMovi) {
      FMoviPos = chunk.DataPos - 4;
      sawMovi = true;
    }
    // Every chunk's end lies beyond its header, so the walk moves on and ends.
    if (!chunk.EndsWithin(FFileSize))
      return Fail(chunk.Id == FourCC("movi")
                      ? "the movie data reaches past the end of the file (cut short, or its "
                        "size is damaged)"
                      : "a chunk before the index reaches past the end of the file");
    position = chunk.End();
  }
}

// Fills the frame table from the index entries at the file's position. The walk goes on to the
// end of the file whatever size "idx1" declares, and ends at an entry whose chunk would reach past
// the end of the file. Fails when that is the first frame entry: an index that leads nowhere is
// damage to report, not a video without frames.
bool TTinyAvi::TState::ReadIndex(std::uint32_t totalFrames) {
  ByteSource& file = *FFile;
  FOffsets.clear();
  FFrameCount = 0;  // never more than FOffsets holds, also when the walk fails
  FOffsets.reserve(std::min<std::uint64_t>(totalFrames, file.Remaining() / IndexEntrySize));
  std::array<std::uint8_t, IndexEntrySize * IndexEntriesPerRead> entries;
  std::uint64_t base = 0;
  bool walking = true;
  while (walking) {
    const std::size_t got = file.Read(entries.data(), entries.size());
    walking = got == entries.size();  // a short read is the end; its last partial entry is not used
    for (std::size_t at = 0; at + IndexEntrySize <= got; at += IndexEntrySize) {
      const std::uint8_t* entry = &entries[at];
      if (!IsFrameChunk(ReadLE32(entry))) continue;
      const std::uint32_t offset = ReadLE32(entry + 8);
      const std::uint32_t size = ReadLE32(entry + 12);
      if (FOffsets.empty()) base = offset < RelativeOffsetLimit ? FMoviPos : 0;
      const std::uint64_t position = base + offset;
      if (FOffsets.size() >= totalFrames) {
        walking = false;
        break;
      }
      if (position > FFileSize || FFileSize - position < 8 + std::uint64_t{size}) {
        if (FOffsets.empty()) return Fail("the index points past the end of the file");
        walking = false;
        break;
      }
      FOffsets.push_back(position);
      FFrameSize = size;
    }
  }
  FFrameCount = static_cast<std::uint32_t>(FOffsets.size());
  return true;
}

// Adds the complete frames of the movie data that follow the last indexed one (all of them when
// none is indexed), as many as the main header's total frames leave room for.
void TTinyAvi::TState::WalkOnAfterIndex(std::uint32_t totalFrames) {
  TFrameTable table;
  table.Limit = std::min<std::uint64_t>(totalFrames, FrameLimitFor(FFileSize));
  table.Offsets = std::move(FOffsets);
  table.LastSize = FFrameSize;
  if (table.Offsets.empty())
    WalkMovieChunks(*FFile, FMoviPos + 4, table);
  else
    WalkMovieChunksAfter(*FFile, *std::max_element(table.Offsets.begin(), table.Offsets.end()),
                         table);
  UseFrameTable(table);
}

// For files whose headers cannot be followed: skips leading zero bytes, then walks the top-level
// chunks and records every frame chunk. Lists are stepped over whole, except the "AVIX" segments
// of files over 1 GiB and the movie lists in them. The frames are read in the format the header
// named when the parse got that far (a capture with sound fails the parse later). Without one,
// they are read as grey of the frame size last known, and only chunks of exactly that many grey
// bytes are taken: any other chunk would show its bytes as grey noise.
bool TTinyAvi::TState::ScanChunks() {
  ByteSource& file = *FFile;
  file.Seek(0);
  std::vector<std::uint8_t> block(ScanBlockSize);
  std::uint64_t start = 0;
  for (std::uint64_t blockPos = 0;; blockPos += ScanBlockSize) {
    if (!file.ReadExact(block.data(), block.size())) return Fail("no frames found");
    const auto nonZero = std::find_if(block.begin(), block.end(), [](auto b) { return b != 0; });
    if (nonZero != block.end()) {
      start = blockPos + static_cast<std::uint64_t>(nonZero - block.begin());
      break;
    }
  }

  FFrameCount = 0;
  FOffsets.clear();
  // Every chunk takes at least its 8-byte header, which bounds the table by the file's size too.
  FOffsets.reserve(std::min<std::uint64_t>(MaxScannedFrames, (FFileSize - start) / 8));
  TChunkHeader chunk;
  for (std::uint64_t position = start; FOffsets.size() < MaxScannedFrames;) {
    file.Seek(position);
    if (!ReadChunkHeader(file, chunk) || !chunk.EndsWithin(FFileSize)) break;
    if (chunk.ListKind == 0 && IsFrameChunk(chunk.Id) &&
        (FFormatAccepted || IsGreyFrameSize(FFormat, chunk.Size))) {
      FOffsets.push_back(chunk.Position);
      FFrameSize = static_cast<std::uint32_t>(chunk.Size);
    }
    const bool entered = (chunk.ListKind == FourCC("RIFF") && chunk.Id == FourCC("AVIX")) ||
                         (chunk.ListKind == FourCC("LIST") && chunk.Id == FourCC("movi"));
    position = entered ? chunk.DataPos : chunk.End();
  }
  FFrameCount = static_cast<std::uint32_t>(FOffsets.size());
  if (FOffsets.empty()) return Fail("no frames found");
  if (!FFormatAccepted) FMode = ModeGrey8;
  FIndexed = true;
  return true;
}

// 16-bit grey ("Y16 ") is little-endian and declares no depth: the samples are taken to span 16
// bits unless the data shows fewer (a 12-bit camera's samples in the low bits), or the user says.
void TTinyAvi::TState::MeasureDepth() {
  FLayout.Samples.BigEndian = FChoice.ByteOrder == TSampleChoice::TOrder::Big;
  if (FChoice.Depth != 0) {
    FLayout.Samples.Depth = FChoice.Depth;
    return;
  }
  FLayout.Samples.Depth = MeasureSampleDepth(
      FLayout, FFrameCount, 16,
      [this](std::uint32_t index, std::uint64_t offset, std::size_t count, std::uint8_t* buffer) {
        std::uint32_t size = 0;
        const auto frame = static_cast<std::int32_t>(index);
        return CheckChunk(frame, size) == TChunkCheck::Good &&
               FFile->ReadAt(FrameData(frame) + offset, buffer, count) == count;
      });
}

TTinyAvi::TTinyAvi(TMessageCallback showMessage) : TTinyAvi(new TState, std::move(showMessage)) {}

TTinyAvi::TTinyAvi(TState* state, TMessageCallback showMessage)
    : TFileVideoSource(state), F(state) {
  F->FShowMessage = std::move(showMessage);
}

std::uint32_t TTinyAvi::FrameCount() const {
  return F->FFrameCount;
}

bool TTinyAvi::TState::CheckIndex(std::int32_t Index) {
  if (!FOpen || !FIndexed) return Fail("no video is open");
  if (Index < 0 || static_cast<std::uint32_t>(Index) >= FFrameCount)
    return Fail(
        fmt::format("frame {} is out of range (the video has {} frames)", Index, FFrameCount));
  if (!FLayout.Problem.empty()) return Fail(FLayout.Problem);
  return true;
}

bool TTinyAvi::TState::CheckHeader(std::int32_t Index) {
  std::uint32_t size = 0;
  switch (CheckChunk(Index, size)) {
    case TChunkCheck::Missing:
      return Fail(fmt::format("frame {} lies past the end of the file", Index));
    case TChunkCheck::WrongSize:
      return Fail(fmt::format("frame {} holds {} bytes instead of the {} of the video's frames",
                              Index, size, FFrameSize));
    case TChunkCheck::Good:
      break;
  }
  return true;
}

bool TTinyAvi::GetFrame(std::int32_t Index, TBitmap& Bitmap) {
  TState& s = *F;
  if (!s.CheckIndex(Index)) return false;
  const TVideoLayout& layout = s.FLayout;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(layout.Width, layout.Height);
  if (!s.CheckHeader(Index)) return false;
  if (!ReadFrameBytes(Index, 0, layout.BytesNeeded, s.FBuffer.data()))
    return s.Fail(fmt::format("frame {} is shorter than its size", Index));
  DecodeFrame(layout, s.FBuffer.data(), Bitmap);
  s.FLastError.clear();
  return true;
}

bool TTinyAvi::CheckFrame(std::int32_t Index) {
  TState& s = *F;
  if (!s.CheckIndex(Index) || !s.CheckHeader(Index)) return false;
  std::uint8_t last = 0;  // all of the frame is there when its last byte is
  if (!ReadFrameBytes(Index, s.FLayout.BytesNeeded - 1, 1, &last))
    return s.Fail(fmt::format("frame {} is shorter than its size", Index));
  s.FLastError.clear();
  return true;
}

const TVideoLayout& TTinyAvi::Layout() const {
  return F->FLayout;
}

bool TTinyAvi::FrameReadable(std::int32_t Index) {
  const TState& s = *F;
  if (!s.FOpen || !s.FIndexed || Index < 0 || static_cast<std::uint32_t>(Index) >= s.FFrameCount ||
      !s.FLayout.Problem.empty())
    return false;
  std::uint32_t size = 0;
  return s.CheckChunk(Index, size) == TState::TChunkCheck::Good;
}

bool TTinyAvi::ReadFrameBytes(std::int32_t Index, std::uint64_t offset, std::size_t count,
                              std::uint8_t* buffer) {
  const TState& s = *F;
  if (!s.FOpen || Index < 0 || static_cast<std::uint32_t>(Index) >= s.FFrameCount ||
      !s.FLayout.Problem.empty() || offset > s.FLayout.BytesNeeded ||
      count > s.FLayout.BytesNeeded - offset)
    return false;
  if (s.FFile->ReadAt(s.FrameData(Index) + offset, buffer, count) == count) return true;
  s.ThrowIfCutShort();
  return false;
}

void TTinyAvi::WillRead(std::int32_t first, std::int32_t end) {
  const TState& s = *F;
  if (!s.FOpen || !s.FIndexed || !s.FLayout.Problem.empty() || first < 0 || first >= end ||
      static_cast<std::uint32_t>(end) > s.FFrameCount)
    return;
  // From the first frame's chunk header up to the next frame's (the end of the last frame's data
  // for the last frame), when the frames lie in order with little between them (sound, say); a
  // damaged index could otherwise ask for most of the file.
  const std::uint64_t start = s.FOffsets[static_cast<std::uint32_t>(first)];
  const std::uint64_t stop = static_cast<std::uint32_t>(end) < s.FFrameCount
                                 ? s.FOffsets[static_cast<std::uint32_t>(end)]
                                 : s.FrameData(end - 1) + s.FLayout.BytesNeeded;
  const std::uint64_t frames = static_cast<std::uint64_t>(end - first);
  if (stop <= start || stop - start > 2 * frames * s.FLayout.BytesNeeded + (std::uint64_t{1} << 20))
    return;
  s.FFile->WillNeed(start, stop - start);
}

const std::vector<std::int64_t>& TTinyAvi::Times() const {
  return F->FNoTimes;
}

const TCaptureTexts& TTinyAvi::Texts() const {
  return F->FNoTexts;
}
