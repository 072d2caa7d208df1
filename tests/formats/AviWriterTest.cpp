/*
 * Writes small AVI files through TAviWriter into temporary folders and checks the bytes that come
 * out: headers, pixel blocks, chunks for skipped positions, index entries and error messages. Most
 * tests go through WriteColour, which sets name and size, then runs OpenVideo, AddFrame in list
 * order and CloseVideo; the tests of failures make those calls themselves. The fixed offsets rest
 * on one layout: the movi size at 216, the movi code at 220, the first frame chunk at 224 and its
 * pixels at 232. The last two tests read the files back with ffmpeg and with TTinyAvi, so the
 * format is also judged by readers that don't share these offsets.
 */
#include "formats/AviWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "WriterPeers.h"
#include "formats/Dib.h"
#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "platform/Exceptions.h"
#include "support/Process.h"
#include "support/TempDir.h"

using writer_test::PatternFrame;
using writer_test::U16;
using writer_test::U32;

namespace {

// A bitmap together with the position it takes in the video. Positions may leave gaps but must
// rise through a list, as AddFrame refuses one that isn't beyond those already written.
struct TPlacedFrame {
  TBitmap Frame;
  std::int32_t Index;
};

// Opens `path` for frames of the first frame's size, adds every frame at its index and closes.
void WriteColour(TAviWriter& writer, const std::string& path,
                 const std::vector<TPlacedFrame>& frames) {
  writer.FileName = path;
  // front() must not be called on an empty list; without frames the writer keeps the size it
  // already has. The size has to be set before OpenVideo.
  if (!frames.empty()) {
    writer.Width = frames.front().Frame.Width();
    writer.Height = frames.front().Frame.Height();
  }
  writer.OpenVideo();
  // An exception here leaves the function before CloseVideo, so a file is finished only when all
  // its frames were accepted.
  for (const auto& f : frames) writer.AddFrame(f.Frame, f.Index);
  writer.CloseVideo();
}

// Uses a fresh writer with its start values; the overload above serves tests that set up a writer
// first or use one twice.
void WriteColour(const std::string& path, const std::vector<TPlacedFrame>& frames) {
  TAviWriter writer;
  WriteColour(writer, path, frames);
}

// The chunks of the movi list as (code, size), walked from the first one at offset 224.
std::vector<std::pair<std::uint32_t, std::uint32_t>> MoviChunks(
    const std::vector<std::uint8_t>& file) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
  // The size at 216 counts from the movi code at 220, so that code's own 4 bytes are included.
  // With one 80 x 80 frame it is 4 + 8 + 19200 = 19212, and the list ends at 19432, where idx1
  // begins.
  const std::size_t end = 220 + U32(file, 216);
  // Both bounds cover the 8 bytes of code and size: the first stops the walk at the end of the
  // list, the second keeps the reads inside the file if the stored list size is too large.
  for (std::size_t at = 224; at + 8 <= end && at + 8 <= file.size();) {
    const std::uint32_t size = U32(file, at + 4);
    chunks.emplace_back(U32(file, at), size);
    // RIFF chunks start at even offsets, so an odd size is followed by one pad byte that the size
    // doesn't count. An empty chunk moves the walk on by just its 8-byte header.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// The message of the Exception that `action` raises; empty when it raises none.
std::string MessageOf(const std::function<void()>& action) {
  try {
    // Only Exception is turned into text; another type passes through and fails the test that
    // called.
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// The start size is a tenth of the screen, rounded down: 1366 x 768 gives 136 x 76. An empty query
// stands for having no screen and gives 0 x 0.
TEST(AviWriter, StartValuesComeFromTheScreenQuery) {
  struct {
    const char* Name;
    TAviWriter::TScreenSizeQuery Query;
    std::int32_t Width, Height;
  } const cases[] = {
      {"1680 x 1050 screen",
       [] {
         return TScreenSize{1680, 1050};
       },
       168, 105},
      {"1366 x 768 screen",
       [] {
         return TScreenSize{1366, 768};
       },
       136, 76},
      {"no screen", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TAviWriter writer(c.Query);
    EXPECT_EQ(writer.Width, c.Width);
    EXPECT_EQ(writer.Height, c.Height);
    EXPECT_EQ(writer.FrameTime, 1000);
    EXPECT_EQ(writer.FileName, "");
    EXPECT_EQ(writer.WavFileName(), "");
    EXPECT_FALSE(writer.DeleteFiles);
    EXPECT_FALSE(writer.PlayAvi);
    EXPECT_FALSE(writer.OnCreating);
    EXPECT_FALSE(writer.OnSaving);
  }
}

TEST(AviWriter, HeadersCarryTheStreamInformationAndTheFirstFramesFormat) {
  TempDir dir;
  WriteColour(dir.File("out.avi"), {{PatternFrame(80, 80, 0), 0}});
  const auto file = ReadAllBytes(dir.File("out.avi"));
  // A row of 80 pixels takes 240 bytes, already a multiple of 4, so the picture is 240 x 80 =
  // 19200 bytes. Around it come 224 bytes of headers, an 8-byte chunk header, the 8-byte idx1
  // header and one 16-byte entry. This must hold before the fields are read at their offsets.
  ASSERT_EQ(file.size(), 224 + 8 + 19200 + 8 + 16u);
  const struct {
    std::size_t Offset;
    std::uint32_t Value;
    const char* Name;
    // Fields are 4 bytes wide unless the entry says 2. The rcFrame sides, biPlanes and biBitCount
    // are 16-bit, and reading 4 bytes there would mix in the neighbouring field.
    int Size = 4;
  } fields[] = {
      {0, FourCC("RIFF"), "RIFF"},
      {4, 224 + 8 + 19200 + 8 + 16 - 8, "RIFF size"},
      {8, FourCC("AVI "), "AVI"},
      {20, FourCC("hdrl"), "hdrl"},
      {24, FourCC("avih"), "avih"},
      {32, 33333, "dwMicroSecPerFrame: 30 a second"},
      {44, 0x10, "avih dwFlags: AVIF_HASINDEX"},
      {48, 1, "dwTotalFrames"},
      {56, 1, "dwStreams"},
      {60, 19200, "avih dwSuggestedBufferSize"},
      {64, 80, "dwWidth"},
      {68, 80, "dwHeight"},
      {96, FourCC("strl"), "strl"},
      {100, FourCC("strh"), "strh"},
      {108, FourCC("vids"), "fccType"},
      {112, 0, "fccHandler"},
      {116, 0, "strh dwFlags"},
      {128, 1, "dwScale"},
      {132, 30, "dwRate"},
      {140, 1, "dwLength"},
      {144, 19200, "strh dwSuggestedBufferSize: Width x Height x 3"},
      {148, 0, "dwQuality"},
      {152, 0, "dwSampleSize"},
      {156, 0, "rcFrame left", 2},
      {158, 0, "rcFrame top", 2},
      {160, 80, "rcFrame right", 2},
      {162, 80, "rcFrame bottom", 2},
      {164, FourCC("strf"), "strf"},
      {168, 40, "strf size"},
      {172, 40, "biSize"},
      {176, 80, "biWidth"},
      {180, 80, "biHeight: positive, bottom row first"},
      {184, 1, "biPlanes", 2},
      {186, 24, "biBitCount", 2},
      {188, 0, "biCompression: uncompressed"},
      {192, 19200, "biSizeImage"},
      {216, 4 + 8 + 19200, "movi size"},
      {220, FourCC("movi"), "movi"},
      {224, FourCC("00db"), "frame chunk"},
      {228, 19200, "frame chunk size"},
      {224 + 8 + 19200, FourCC("idx1"), "idx1"},
      {224 + 8 + 19200 + 4, 16, "idx1 size"},
      {224 + 8 + 19200 + 8, FourCC("00db"), "entry code"},
      {224 + 8 + 19200 + 12, 0x10, "entry flags: key frame"},
      {224 + 8 + 19200 + 16, 4, "entry offset from movi"},
      {224 + 8 + 19200 + 20, 19200, "entry size"},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(f.Size == 2 ? U16(file, f.Offset) : U32(file, f.Offset), f.Value);
  }
}

// Side 80 needs no padding, while 81 needs it: 81 x 3 = 243 bytes are stored as 244, and 244 x 81
// = 19764.
TEST(AviWriter, PixelBlocksHoldBottomRowFirstWithRowsPaddedToWords) {
  struct {
    int Side;
    std::uint32_t RowBytes, ImageSize;
  } const cases[] = {{80, 240, 19200}, {81, 244, 19764}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Side) + " x " + std::to_string(c.Side));
    const TBitmap frame = PatternFrame(c.Side, c.Side, 1);
    const TDibSizes sizes = GetDIBSizes(frame, TPixelFormat::pf24bit);
    EXPECT_EQ(sizes.InfoHeaderSize, 40u);
    EXPECT_EQ(sizes.ImageSize, c.ImageSize);

    TempDir dir;
    WriteColour(dir.File("out.avi"), {{frame, 0}});
    const auto file = ReadAllBytes(dir.File("out.avi"));
    EXPECT_EQ(U32(file, 168), 40u);  // strf
    EXPECT_EQ(U32(file, 192), c.ImageSize);
    // Checked with ASSERT because the row loop below reads that many bytes from offset 232 through
    // a raw pointer.
    ASSERT_EQ(U32(file, 228), c.ImageSize);
    for (int row = 0; row < c.Side; ++row) {
      const std::uint8_t* stored = file.data() + 232 + row * c.RowBytes;
      // Stored row 0 is the bitmap's last scan line: for side 81, row 0 is compared with
      // ScanLine(80) and row 80 with ScanLine(0).
      const std::uint8_t* source = frame.ScanLine(c.Side - 1 - row);
      ASSERT_TRUE(std::equal(source, source + 3 * c.Side, stored)) << "row " << row;
      // For side 81 this checks the single byte 243 of the row; for side 80 the loop doesn't run.
      // Padding must be zero, not leftover memory.
      for (std::uint32_t pad = 3 * c.Side; pad < c.RowBytes; ++pad) ASSERT_EQ(stored[pad], 0);
    }
  }
}

// Rows are rounded up to 4 bytes and a colour table adds 4 bytes an entry to the 40-byte header: 3
// pixels of 1 bit take 4 bytes a row, and 2 entries add 8 bytes. At 65536 x 24 bits a row is
// 196608 bytes, so 21845 rows give 4294901760, while one more row passes 4294967295, the largest
// 32-bit value. Both sizes are then 0, which is how a caller can tell the refusal.
TEST(AviWriter, DibSizesFollowTheBitCountAndRefuseWhatNoSizeFieldHolds) {
  struct {
    std::int64_t Width, Height;
    int Bits;
    std::uint32_t Header, Image;
  } const cases[] = {
      {80, 80, 24, 40, 19200},
      {81, -81, 24, 40, 19764},            // a negative height counts by its size
      {81, 81, 8, 40 + 1024, 84 * 81},     // colour table of 256 entries
      {3, 2, 1, 40 + 8, 8},                // 1 bit: rows still take a whole word
      {65536, 21845, 24, 40, 4294901760},  // the largest 24-bit image that still fits
      {65536, 21846, 24, 0, 0},            // its size would wrap: no header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " x " +
                 std::to_string(c.Bits));
    const TDibSizes sizes = DibSizesFor(c.Width, c.Height, c.Bits);
    EXPECT_EQ(sizes.InfoHeaderSize, c.Header);
    EXPECT_EQ(sizes.ImageSize, c.Image);
  }
}

TEST(AviWriter, SkippedPositionsBecomeEmptyChunksSoTheTimingStays) {
  TempDir dir;
  WriteColour(
      dir.File("out.avi"),
      {{PatternFrame(80, 80, 0), 0}, {PatternFrame(80, 80, 1), 1}, {PatternFrame(80, 80, 5), 5}});
  const auto file = ReadAllBytes(dir.File("out.avi"));
  // The count is the last position plus one, not the number of bitmaps: three frames, the last at
  // 5, make 6.
  EXPECT_EQ(U32(file, 48), 6u);   // dwTotalFrames
  EXPECT_EQ(U32(file, 140), 6u);  // dwLength
  EXPECT_EQ(U32(file, 4), file.size() - 8);

  const std::uint32_t sizes[] = {19200, 19200, 0, 0, 0, 19200};
  const auto chunks = MoviChunks(file);
  ASSERT_EQ(chunks.size(), 6u);
  // idx1 follows directly after the movi list, so its place comes from the list's size.
  const std::size_t index = 220 + U32(file, 216);
  ASSERT_EQ(U32(file, index), FourCC("idx1"));
  ASSERT_EQ(U32(file, index + 4), 6 * 16u);
  // Nothing follows the index: its 8-byte header and six 16-byte entries end the file.
  ASSERT_EQ(index + 8 + 6 * 16, file.size());
  std::size_t chunk = 224;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("position " + std::to_string(i));
    EXPECT_EQ(chunks[i], std::make_pair(FourCC("00db"), sizes[i]));
    const std::size_t entry = index + 8 + 16 * i;
    EXPECT_EQ(U32(file, entry), FourCC("00db"));
    EXPECT_EQ(U32(file, entry + 4), sizes[i] ? 0x10u : 0u);  // empty chunks are no key frames
    // Entry offsets count from the movi code at 220 and point to the chunk's header, not its data.
    // The first is 4, for the chunk at 224, and the second 4 + 19208 = 19212, for the chunk at
    // 19432.
    EXPECT_EQ(220 + U32(file, entry + 8), chunk);
    EXPECT_EQ(U32(file, entry + 12), sizes[i]);
    // No pad byte is needed here, since 19200 and 0 are both even.
    chunk += 8 + sizes[i];
  }
  // The frame at position 5 holds the pixels of its bitmap.
  const TBitmap fifth = PatternFrame(80, 80, 5);
  // Two full chunks, three empty 8-byte ones and the header of the sixth come before these pixels:
  // 224 + 38416 + 24 + 8 = 38672.
  const std::size_t fifthPixels = 224 + 2 * (8 + 19200) + 3 * 8 + 8;
  // Compares one row of 240 bytes, the bitmap's bottom line, as that is stored first.
  EXPECT_TRUE(std::equal(fifth.ScanLine(79), fifth.ScanLine(79) + 240, file.begin() + fifthPixels));
}

// Positions 0 to 2 are empty when the first bitmap arrives at 3, yet the stream format must
// describe that bitmap. Chunk 3 is the first with data, and the count is 5.
TEST(AviWriter, FirstFrameWrittenSetsTheFormatWhateverItsIndex) {
  TempDir dir;
  WriteColour(dir.File("late.avi"), {{PatternFrame(80, 80, 3), 3}, {PatternFrame(80, 80, 4), 4}});
  const auto file = ReadAllBytes(dir.File("late.avi"));
  EXPECT_EQ(U32(file, 168), 40u);  // strf holds a bitmap header
  EXPECT_EQ(U32(file, 176), 80u);
  EXPECT_EQ(U32(file, 180), 80u);
  EXPECT_EQ(U16(file, 186), 24u);
  EXPECT_EQ(U32(file, 48), 5u);
  const auto chunks = MoviChunks(file);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[2].second, 0u);
  EXPECT_EQ(chunks[3].second, 19200u);
}

TEST(AviWriter, EveryFailureRaisesItsFixedMessage) {
  TempDir dir;
  const std::string path = dir.File("out.avi");
  const TBitmap frame = PatternFrame(8, 8, 0);
  // Gives a case a writer already open for 8 x 8 frames, so that only the call under test should
  // raise. The unique_ptr lets it be used in one expression or kept for several calls.
  const auto opened = [&] {
    auto writer = std::make_unique<TAviWriter>();
    writer->FileName = path;
    writer->Width = writer->Height = 8;
    writer->OpenVideo();
    return writer;
  };
  // Two of the causes follow from numbers. A width of 40000 passes 32767, the most a signed 16-bit
  // rectangle side holds. Position 0x7FFFFFFF would leave over two thousand million skipped
  // positions before it, whose 8-byte chunk headers alone take about 17 GB.
  const struct {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  } cases[] = {
      {"missing folder",
       [&] {
         TAviWriter w;
         w.FileName = dir.File("no/such/out.avi");
         w.OpenVideo();
       },
       "Failed to create AVI video work file: No such file or directory ('" +
           dir.File("no/such/out.avi") + "')"},
      {"frame rectangle beyond 16 bits",
       [&] {
         TAviWriter w;
         w.FileName = path;
         w.Width = 40000;
         w.OpenVideo();
       },
       "Failed to create AVI video stream: an argument is out of range"},
      {"frame before OpenVideo", [&] { TAviWriter().AddFrame(frame, 0); },
       "Failed to set AVI stream format: no AVI file or stream is open"},
      {"frame of another size",
       [&] {
         auto w = opened();
         w->AddFrame(frame, 0);
         w->AddFrame(PatternFrame(10, 8, 0), 1);
       },
       "Failed to add frame to AVI. Err=FFFFFFFB: the frame's size differs from the stream format"},
      {"position already written",
       [&] {
         auto w = opened();
         w->AddFrame(frame, 5);
         w->AddFrame(frame, 5);
       },
       "Failed to add frame to AVI. Err=FFFFFFFA: the position is not beyond every one written "
       "before"},
      {"negative position", [&] { opened()->AddFrame(frame, -1); },
       "Failed to add frame to AVI. Err=FFFFFFFA: the position is not beyond every one written "
       "before"},
      {"position that would take the file past 4 GiB",
       [&] { opened()->AddFrame(frame, 0x7FFFFFFF); },
       "Failed to add frame to AVI. Err=FFFFFFF9: the AVI file would grow past 4 GiB, the limit of "
       "its 32-bit sizes"},
      {"CloseVideo without OpenVideo", [&] { TAviWriter().CloseVideo(); },
       "Could not create Video Stream: no AVI file or stream is open"},
      {"empty bitmap", [&] { opened()->AddFrame(TBitmap(0, 8), 0); }, "Invalid bitmap"},
      {"16-bit bitmap", [&] { opened()->AddFrame(TBitmap(8, 8, TPixelFormat::pf16bit), 0); },
       "Invalid pixel foramt"},
      {"WavFileName without .wav", [&] { TAviWriter().SetWavFileName("sound.mp3"); },
       "WavFileName must name a file with the .wav extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf(c.Action), c.Message);
  }
}

TEST(AviWriter, OsFailuresKeepTheTableMessageAndTellTheReason) {
  // A full disk: the first frame cannot be written, and neither can the file be finished. (Small
  // writes are gathered and fail only when handed on; this frame is large enough to go at once.)
  TAviWriter full;
  full.FileName = "/dev/full";
  // A 600 x 600 frame has 1080000 bytes of pixels, which makes it large enough for the write to
  // fail inside AddFrame.
  full.Width = full.Height = 600;
  full.OpenVideo();
  // For failures of the system the Err value is its error number in hexadecimal: 1C is 28, ENOSPC
  // on Linux.
  EXPECT_EQ(MessageOf([&] { full.AddFrame(PatternFrame(600, 600, 0), 0); }),
            "Failed to add frame to AVI. Err=0000001C: No space left on device ('/dev/full')");
  EXPECT_EQ(MessageOf([&] { full.CloseVideo(); }),
            "Failed to write AVI file: No space left on device ('/dev/full')");

  // Room for the frames but not for the index: the failure comes with CloseVideo.
  TempDir dir;
  TAviWriter writer;
  writer.FileName = dir.File("out.avi");
  writer.Width = writer.Height = 8;
  writer.OpenVideo();
  // The cap is 428 bytes. Headers, chunk header and 192 bytes of pixels end at 424, so AddFrame
  // succeeds, but the index needs another 8 + 16 = 24 bytes. The cap is set after OpenVideo and
  // stays in force until the test ends.
  const writer_test::FileSizeCap cap(224 + 8 + 192 + 4);
  writer.AddFrame(PatternFrame(8, 8, 0), 0);
  EXPECT_EQ(MessageOf([&] { writer.CloseVideo(); }),
            "Failed to write AVI file: File too large ('" + dir.File("out.avi") + "')");
}

TEST(AviWriter, AFrameThatWouldPassTheSizeLimitLeavesAValidFile) {
  TempDir dir;
  const std::vector<TPlacedFrame> frames = {{PatternFrame(8, 8, 0), 0}, {PatternFrame(8, 8, 1), 2}};
  WriteColour(dir.File("reference.avi"), frames);
  const auto reference = ReadAllBytes(dir.File("reference.avi"));

  // The finished reference is 688 bytes: 224 of headers, chunks of 200, 8 and 200, and an index of
  // 8 + 3 x 16. Taking exactly that as the limit shows that a file may reach it, and that the room
  // for the index is counted while frames are added.
  TAviWriter writer({}, reference.size());
  writer.FileName = dir.File("limited.avi");
  writer.Width = writer.Height = 8;
  writer.OpenVideo();
  for (const auto& f : frames) writer.AddFrame(f.Frame, f.Index);
  // A further frame would need 200 bytes for its chunk and 16 for its index entry. The message
  // speaks of 4 GiB whatever limit was given.
  EXPECT_EQ(MessageOf([&] { writer.AddFrame(PatternFrame(8, 8, 2), 3); }),
            "Failed to add frame to AVI. Err=FFFFFFF9: the AVI file would grow past 4 GiB, the "
            "limit of its 32-bit sizes");
  writer.CloseVideo();
  // Equal bytes prove that the refused frame left no trace, neither in the chunks and index nor in
  // the frame counts of the headers.
  EXPECT_EQ(ReadAllBytes(dir.File("limited.avi")), reference);
}

TEST(AviWriter, WavFileNameAcceptsOnlyWavNamesAndIgnoresCaseOnlyChanges) {
  TAviWriter writer;
  // The steps share one writer, so their order matters: a step starts from the name the one before
  // left. An empty name is accepted only while the name is empty, and a refused name leaves the
  // old one in place.
  const struct {
    const char* Set;
    bool Raises;
    const char* After;
  } steps[] = {
      {"", false, ""},  // empty while empty: nothing happens
      {"/music/Take.WAV", false, "/music/Take.WAV"},
      {"/music/take.wav", false, "/music/Take.WAV"},  // equal when lower-cased: kept as it was
      {"/music/take.mp3", true, "/music/Take.WAV"},
      {"/music.wav/take", true, "/music/Take.WAV"},  // the dot belongs to a folder
      {"", true, "/music/Take.WAV"},
      {"other.wav", false, "other.wav"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string("set '") + s.Set + "'");
    const std::string message = MessageOf([&] { writer.SetWavFileName(s.Set); });
    EXPECT_EQ(message,
              s.Raises ? "WavFileName must name a file with the .wav extension" : std::string());
    EXPECT_EQ(writer.WavFileName(), s.After);
  }
}

// Both files get the same frames, so any difference would come from the properties or handlers.
// The gap at position 1 brings the writing of empty chunks into the comparison.
TEST(AviWriter, PropertiesWithoutEffectAndEventsChangeNothingInTheFile) {
  TempDir dir;
  const std::vector<TPlacedFrame> frames = {{PatternFrame(8, 8, 0), 0}, {PatternFrame(8, 8, 1), 2}};
  WriteColour(dir.File("plain.avi"), frames);

  TAviWriter writer;
  int calls = 0;
  writer.FrameTime = 40;
  writer.DeleteFiles = true;
  writer.PlayAvi = true;
  writer.SetWavFileName("sound.wav");
  writer.OnCreating = [&](TAviWriter*, std::int32_t, bool&) { ++calls; };
  writer.OnSaving = [&](TAviWriter*, std::int32_t, bool&) { ++calls; };
  WriteColour(writer, dir.File("dressed.avi"), frames);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ReadAllBytes(dir.File("dressed.avi")), ReadAllBytes(dir.File("plain.avi")));

  // The same writer serves the next file, replacing one of the same name.
  WriteColour(writer, dir.File("dressed.avi"), {{PatternFrame(8, 8, 0), 0}});
  // The earlier file counted 3 positions. A count of 1 shows that the old content is gone and that
  // the writer began its positions anew, as index 0 would otherwise be refused after 2.
  EXPECT_EQ(writer_test::U32(ReadAllBytes(dir.File("dressed.avi")), 48), 1u);
}

TEST(AviWriter, FfmpegReadsEveryWrittenFrameBackExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct {
    const char* Name;
    std::vector<std::int32_t> Indexes;
  } const cases[] = {
      {"consecutive", {0, 1, 2}},
      {"gaps and a late start", {3, 4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir.File("out.avi");
    std::vector<TPlacedFrame> frames;
    std::string expected, times;
    for (std::int32_t index : c.Indexes) {
      // One line for each picture, holding its position: the second case gives 3, 4 and 8, so a
      // reader that closed up the gaps would not match.
      times += std::to_string(index) + "\n";
      frames.push_back({PatternFrame(82, 60, index), index});  // 246-byte rows padded to 248
      expected += writer_test::ExpectedPixels(frames.back().Frame, false);
    }
    WriteColour(path, frames);

    const auto probe = writer_test::Probe(path);
    EXPECT_EQ(probe.at("exit"), "0");
    EXPECT_EQ(probe.at("errors"), "");
    EXPECT_EQ(probe.at("codec_name"), "rawvideo");
    EXPECT_EQ(probe.at("pix_fmt"), "bgr24");
    EXPECT_EQ(probe.at("width"), "82");
    EXPECT_EQ(probe.at("height"), "60");
    EXPECT_EQ(probe.at("r_frame_rate"), "30/1");
    // Empty chunks hold no picture to decode, so ffmpeg counts 3 frames in both cases, though the
    // second file has 9 positions.
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(c.Indexes.size()));
    EXPECT_EQ(writer_test::FrameTimes(path), times);  // each frame at its source position

    const ProcessResult decoded = writer_test::Decode(path, "bgr24");
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Stderr;
    EXPECT_EQ(decoded.Stdout.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print the raw pixels of both strings;
    // the size check before it tells whether frames are lost or added.
    EXPECT_TRUE(decoded.Stdout == expected);
  }
}

TEST(AviWriter, OurReaderReadsTheWrittenFramesAndRefusesTheEmptyPositions) {
  TempDir dir;
  const std::string path = dir.File("out.avi");
  const std::vector<TPlacedFrame> frames = {
      {PatternFrame(82, 60, 0), 0}, {PatternFrame(82, 60, 1), 1}, {PatternFrame(82, 60, 5), 5}};
  WriteColour(path, frames);

  TTinyAvi reader;
  ASSERT_TRUE(reader.Open(path)) << reader.LastError();
  // The reader counts positions, not pictures: three bitmaps up to position 5 give 6.
  ASSERT_EQ(reader.FrameCount(), 6u);
  TBitmap decoded;
  for (const auto& f : frames) {
    SCOPED_TRACE("position " + std::to_string(f.Index));
    ASSERT_TRUE(reader.GetFrame(f.Index, decoded)) << reader.LastError();
    EXPECT_EQ(writer_test::ExpectedPixels(decoded, false),
              writer_test::ExpectedPixels(f.Frame, false));
  }
  // Positions 2 to 4 exist in the index with size 0, and the reader must refuse them instead of
  // returning an earlier picture as theirs.
  for (int empty = 2; empty <= 4; ++empty) EXPECT_FALSE(reader.GetFrame(empty, decoded));
}
