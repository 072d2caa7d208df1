// Test-only builder of small RIFF/AVI files in memory: chunks and lists byte by byte, or a whole
// AVI file from a short description whose every field can be set to something odd or damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

class TRiffBuilder {
 public:
  std::size_t Size() const { return FBytes.size(); }
  const TBytes& Bytes() const { return FBytes; }

  TRiffBuilder& Raw(const TBytes& bytes);
  TRiffBuilder& Fill(std::size_t count, std::uint8_t value = 0);
  TRiffBuilder& U16(std::uint16_t value);
  TRiffBuilder& U32(std::uint32_t value);
  // The code's characters as they stand; a code shorter than four is padded with spaces, and ""
  // gives four zero bytes (no handler).
  TRiffBuilder& Code(std::string_view code);

  // A chunk with its header; returns where the header begins. With `padOdd` one zero byte follows
  // odd-sized data, as RIFF asks (not every writer does).
  std::size_t Chunk(std::string_view id, const TBytes& data, bool padOdd = false);
  // Opens a list ("RIFF" or "LIST") of the given type; EndList() patches its size. Returns where
  // its header begins.
  std::size_t BeginList(std::string_view kind, std::string_view type);
  void EndList();

  void PatchU32(std::size_t at, std::uint32_t value);

 private:
  TBytes FBytes;
  std::vector<std::size_t> FOpenLists;
};

// One stream of an AVI file.
struct TAviStream {
  std::string Type = "vids";
  std::string Handler = "Y800";
  std::uint32_t StreamHeaderSize = 56;  // more writes a longer "strh" chunk (zero-filled)
  std::int32_t Width = 4;
  std::int32_t Height = 2;  // negative: top row stored first (for 24-bit bitmaps)
  std::uint16_t BitCount = 8;
  std::string Compression = "Y800";
  std::uint32_t ClrUsed = 0;  // biClrUsed
  TBytes FormatExtra;         // after the 40-byte bitmap header in "strf": a palette
};

// A palette for "strf": `entries` of blue, green, red, 0 (entry i shows greys or colours that
// differ per entry, so a decode through the wrong entry shows).
TBytes PaletteBytes(int entries);

struct TIndexEntry {
  std::string Id;
  std::uint32_t Flags = 0x10;  // key frame
  std::uint32_t Offset = 0;
  std::uint32_t Size = 0;
};

// A whole AVI file: "RIFF AVI " { "LIST hdrl" { avih, one "LIST strl" per stream },
// "LIST movi" { frames }, idx1 }.
struct TAviFile {
  std::optional<std::uint32_t> TotalFrames;  // of the main header; default: the number of frames
  std::optional<std::uint32_t> MainWidth;    // default: the first stream's width
  std::vector<TAviStream> Streams{TAviStream{}};
  std::vector<TBytes> Frames;
  TBytes BeforeMovi;  // raw bytes between the header list and the movie list
  std::string FrameId = "00db";
  bool PadOddChunks = true;
  // Bytes (header included) of a "JUNK" chunk that opens the movie list; it moves the first frame
  // from offset 4 to 4 + MoviJunk. Zero writes none; else at least 8.
  std::uint32_t MoviJunk = 0;
  bool AbsoluteOffsets = false;  // index offsets from the start of the file, not the "movi" code
  bool WriteIndex = true;
  // Called with the index entries before they are written: add, drop or damage entries.
  std::function<void(std::vector<TIndexEntry>&)> EditIndex;
};

// Where the parts of a built file lie (positions of chunk or list headers unless said otherwise).
struct TBuiltAvi {
  TBytes Bytes;
  std::size_t HdrlList = 0;
  std::size_t MainHeader = 0;  // the "avih" chunk
  std::vector<std::size_t> StreamLists;
  std::vector<std::size_t> StreamFormats;  // the "strf" chunks
  std::size_t MoviList = 0;
  std::size_t MoviCode = 0;  // the list type "movi"
  std::vector<std::size_t> Frames;
  std::size_t Index = 0;  // the "idx1" chunk, when written

  void PatchU32(std::size_t at, std::uint32_t value);
};

TBuiltAvi BuildAvi(const TAviFile& file);

// An OpenDML ("AVI 2.0") file as writers lay out captures over 1 GiB: "RIFF" "AVI " then "RIFF"
// "AVIX" segments, each with a movie list; a super index "indx" in the stream list naming one
// standard index "ix00" per segment; "odml" "dmlh" with the total frames.
enum class TIndexBase {
  MoviCode,     // qwBaseOffset at the segment's "movi" code
  MoviList,     // at the segment's "LIST" "movi" header
  RiffSegment,  // at the segment's "RIFF" header
  FileStart,    // 0: every offset is a position in the file
};

struct TOpenDmlFile {
  TAviStream Stream;
  std::vector<TBytes> Frames;
  std::vector<std::size_t> SegmentFrames;  // frames per segment, in order; must add up to Frames
  TIndexBase Base = TIndexBase::MoviCode;
  // Every standard index in the movie list of the last segment, after its frames (capture
  // programs), rather than one at the end of each segment's movie list.
  bool IndexesAtEnd = false;
  bool WriteIdx1 = true;                     // for the frames of the first segment
  std::optional<std::uint32_t> TotalFrames;  // of the main header; default: the first segment's
  bool MarkDeltaFrames = false;              // bit 31 of every second entry's size
  std::string FrameId = "00dc";
  // A sound stream (16-bit PCM) after the video stream, and a "01wb" chunk after every frame.
  bool Sound = false;
};

struct TBuiltOpenDml {
  TBytes Bytes;
  std::size_t MainHeader = 0;           // the "avih" chunk
  std::size_t SuperIndex = 0;           // the "indx" chunk
  std::vector<std::size_t> Segments;    // the "RIFF" headers
  std::vector<std::size_t> MoviLists;   // the "LIST" "movi" headers
  std::vector<std::size_t> StdIndexes;  // the "ix00" chunks
  std::vector<std::size_t> Frames;      // the frame chunks
  std::size_t Index = 0;                // the "idx1" chunk, when written

  void PatchU32(std::size_t at, std::uint32_t value);
};

TBuiltOpenDml BuildOpenDml(const TOpenDmlFile& file);
