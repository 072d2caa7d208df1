/*
 * Writes small Y800 movies from 24-bit frames and checks the files byte by byte, then by decoding
 * them with ffmpeg and with TTinyAvi. A file comes about in a fixed order: Open, AddFrame for each
 * frame, WriteIndex, WriteHeader, Close. HeaderFields and ExpectY800Layout work out the expected
 * layout from the frame count and size alone, without asking the writer. PatternFrame supplies the
 * pictures, and their green bytes are the grey expected in the file. The failure tests want false
 * from Open and Close, but EInOutError from the calls between them.
 */
#include "formats/tinyAviWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "WriterPeers.h"
#include "formats/FourCC.h"
#include "formats/RiffWriter.h"
#include "formats/tinyAvi.h"
#include "platform/Exceptions.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using writer_test::PatternFrame;
using writer_test::U16;
using writer_test::U32;

namespace {

// Opens, adds every frame, writes the index and the header and closes, as the batch run does.
void WriteY800(const std::string& path, const std::vector<TBitmap>& frames) {
  // The index follows the last frame, and the header comes after it because its counts and sizes
  // are known once all frames are in. A failed ASSERT here leaves this helper but not the calling
  // test, which then goes on to read whatever file there is.
  TTinyAviWriter writer;
  ASSERT_TRUE(writer.Open(path));
  for (const TBitmap& frame : frames) writer.AddFrame(frame);
  writer.WriteIndex();
  writer.WriteHeader();
  ASSERT_TRUE(writer.Close());
}

// One expected header value at an offset from the start of the file. Size comes last with a
// default, so that rows for 4-byte fields can leave it out; the 2-byte fields give it.
struct TField {
  std::size_t Offset;
  std::uint32_t Value;
  const char* Name;
  int Size = 4;
};

// Every field of the 224-byte header for `n` frames of `w` × `h`.
std::vector<TField> HeaderFields(std::uint32_t n, std::uint32_t w, std::uint32_t h) {
  // A frame's chunk with its 8-byte chunk header: 80 × 80 gives 6408.
  const std::uint32_t c = n > 0 ? w * h + 8 : 0;  // no frame, no chunk size
  // Header, then a chunk and a 16-byte index entry per frame, then the 8 bytes that head the
  // index. Two frames of 80 × 80: 224 + 2 × 6424 + 8 = 13080.
  const std::uint32_t length = 224 + n * (c + 16) + 8;
  // A list's size counts from its type code to its end: hdrl runs from 20 to 212, so 192, and strl
  // from 96 to 212, so 116. The movi size has 4 bytes for its own code besides the chunks. 100000
  // microseconds a frame and a rate of 10 over a scale of 1 are the same speed and have to change
  // together. The buffer and sample sizes include the chunk header, biSizeImage does not.
  return {
      {0, FourCC("RIFF"), "RIFF"},
      {4, length - 8, "RIFF size"},
      {8, FourCC("AVI "), "AVI"},
      {12, FourCC("LIST"), "LIST hdrl"},
      {16, 192, "hdrl size"},
      {20, FourCC("hdrl"), "hdrl"},
      {24, FourCC("avih"), "avih"},
      {28, 56, "avih size"},
      {32, 100000, "dwMicroSecPerFrame"},
      {36, 1048576, "dwMaxBytesPerSec"},
      {40, 1, "dwPaddingGranularity"},
      {44, 0, "avih dwFlags"},
      {48, n, "dwTotalFrames"},
      {52, 0, "avih dwInitialFrames"},
      {56, 1, "dwStreams"},
      {60, c, "avih dwSuggestedBufferSize"},
      {64, w, "dwWidth"},
      {68, h, "dwHeight"},
      {72, 0, "dwReserved 0"},
      {76, 0, "dwReserved 1"},
      {80, 0, "dwReserved 2"},
      {84, 0, "dwReserved 3"},
      {88, FourCC("LIST"), "LIST strl"},
      {92, 116, "strl size"},
      {96, FourCC("strl"), "strl"},
      {100, FourCC("strh"), "strh"},
      {104, 56, "strh size"},
      {108, FourCC("vids"), "fccType"},
      {112, FourCC("Y800"), "fccHandler"},
      {116, 0, "strh dwFlags"},
      {120, 0, "wPriority", 2},
      {122, 0, "wLanguage", 2},
      {124, 0, "strh dwInitialFrames"},
      {128, 1, "dwScale"},
      {132, 10, "dwRate"},
      {136, 0, "dwStart"},
      {140, n, "dwLength"},
      {144, c, "strh dwSuggestedBufferSize"},
      {148, 0, "dwQuality"},
      {152, c, "dwSampleSize"},
      {156, 0, "rcFrame left", 2},
      {158, 0, "rcFrame top", 2},
      {160, 0, "rcFrame right", 2},
      {162, 0, "rcFrame bottom", 2},
      {164, FourCC("strf"), "strf"},
      {168, 40, "strf size"},
      {172, 40, "biSize"},
      {176, w, "biWidth"},
      {180, h, "biHeight"},
      {184, 1, "biPlanes", 2},
      {186, 8, "biBitCount", 2},
      {188, FourCC("Y800"), "biCompression"},
      {192, w * h, "biSizeImage"},
      {196, 100000, "biXPelsPerMeter"},
      {200, 100000, "biYPelsPerMeter"},
      {204, 0, "biClrUsed"},
      {208, 0, "biClrImportant"},
      {212, FourCC("LIST"), "LIST movi"},
      {216, n * c + 4, "movi size"},
      {220, FourCC("movi"), "movi"},
  };
}

// Checks the whole file against the layout: header, one chunk per frame, the index last.
void ExpectY800Layout(const std::vector<std::uint8_t>& file, std::uint32_t n, std::uint32_t w,
                      std::uint32_t h) {
  // Without frames this is 8 and not 0, which does no harm: c is either multiplied by n or used in
  // a loop that then does not run.
  const std::uint32_t c = w * h + 8;
  // Fatal, so that the reads below work on a file of the length their offsets assume.
  ASSERT_EQ(file.size(), 224 + n * (c + 16) + 8u);
  for (const TField& f : HeaderFields(n, w, h)) {
    SCOPED_TRACE(f.Name);
    // A 2-byte field read as four bytes would take in its neighbour: biPlanes 1 and biBitCount 8
    // would come out as 0x00080001.
    EXPECT_EQ(f.Size == 2 ? U16(file, f.Offset) : U32(file, f.Offset), f.Value);
  }
  // Chunks follow each other without a gap, for 80 × 80 at 224, 6632 and 13040. The step has no
  // RIFF pad byte in it, which suits the even frame sizes used here.
  for (std::uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(U32(file, 224 + i * c), FourCC("00db"));
    EXPECT_EQ(U32(file, 224 + i * c + 4), w * h);
  }
  // The index starts right behind the last chunk: for three frames of 80 × 80 at 224 + 3 × 6408 =
  // 19448, and 8 + 48 bytes later the file ends at 19504.
  const std::size_t index = 224 + n * c;
  EXPECT_EQ(U32(file, index), FourCC("idx1"));
  EXPECT_EQ(U32(file, index + 4), 16 * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE("index entry " + std::to_string(i));
    const std::size_t entry = index + 8 + 16 * i;
    EXPECT_EQ(U32(file, entry), FourCC("00db"));
    EXPECT_EQ(U32(file, entry + 4), 0x10u);
    // Counted from the "movi" code at 220, the offset must land on the frame's chunk.
    EXPECT_EQ(220 + U32(file, entry + 8), 224 + i * c);
    // The entry gives the size of the pixels without the chunk header, the same number that stands
    // in the chunk itself.
    EXPECT_EQ(U32(file, entry + 12), w * h);
  }
}

}  // namespace

TEST(TinyAviWriter, LaysOutHeaderFramesAndIndexForAnyFrameCount) {
  // Written out as plain numbers, so that an error in the formulas above cannot hide by being on
  // both sides of the comparison. The last index offset is 4 + (n - 1) × 6408, which for three
  // frames is 12820.
  struct {
    std::uint32_t Frames, FileLength, RiffSize, MoviSize, LastIndexOffset;
  } const cases[] = {
      {0, 232, 224, 4, 0},
      {1, 6656, 6648, 6412, 4},
      {2, 13080, 13072, 12820, 6412},
      {3, 19504, 19496, 19228, 12820},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Frames) + " frames of 80 x 80");
    TempDir dir;
    std::vector<TBitmap> frames;
    for (std::uint32_t i = 0; i < c.Frames; ++i) frames.push_back(PatternFrame(80, 80, i));
    WriteY800(dir.File("out.avi"), frames);
    const auto file = ReadAllBytes(dir.File("out.avi"));
    // A writer that was given no frame has no frame size either, so the header is expected to hold
    // 0 for width and height.
    ExpectY800Layout(file, c.Frames, c.Frames ? 80 : 0, c.Frames ? 80 : 0);
    EXPECT_EQ(file.size(), c.FileLength);
    EXPECT_EQ(U32(file, 4), c.RiffSize);
    EXPECT_EQ(U32(file, 216), c.MoviSize);
    // The index is the last thing in the file.
    EXPECT_EQ(U32(file, file.size() - 8 - 16 * c.Frames), FourCC("idx1"));
    if (c.Frames > 0) {
      // The last entry fills the final 16 bytes and its offset is the third of four fields, hence
      // 8 bytes from the end.
      EXPECT_EQ(U32(file, file.size() - 8), c.LastIndexOffset);
    }
  }
}

TEST(TinyAviWriter, WritesTheGreenByteOfEveryPixelTopRowFirst) {
  TempDir dir;
  // 80 × 80 = 6400 pixels: three full staging blocks of 2048 and a rest of 256.
  TBitmap frame = PatternFrame(80, 80, 3);
  // The three colours of a corner differ, so taking the wrong channel or a mix of them would show.
  // The top left has to come first in the chunk and the bottom right last, which a file stored
  // bottom row first would fail.
  const std::uint8_t topLeft[3] = {10, 200, 30};  // blue, green, red
  const std::uint8_t bottomRight[3] = {250, 77, 251};
  std::copy(topLeft, topLeft + 3, frame.ScanLine(0));
  std::copy(bottomRight, bottomRight + 3, frame.ScanLine(79) + 3 * 79);
  WriteY800(dir.File("out.avi"), {frame});

  const auto file = ReadAllBytes(dir.File("out.avi"));
  ASSERT_EQ(file.size(), 6656u);
  EXPECT_EQ(file[232], 200);            // first byte after the chunk header
  EXPECT_EQ(file[232 + 6400 - 1], 77);  // last byte of the chunk
  // The corners prove channel and row order; this compares the other pixels too, across the joins
  // between staging blocks.
  const std::string expected = writer_test::ExpectedPixels(frame, true);
  EXPECT_EQ(std::string(file.begin() + 232, file.begin() + 232 + 6400), expected);
}

TEST(TinyAviWriter, OpenAndCloseReportFailureWithoutThrowing) {
  TempDir dir;
  TTinyAviWriter missingFolder;
  // Starts as true so that the false expected below has to come from Open.
  bool opened = true;
  EXPECT_NO_THROW(opened = missingFolder.Open(dir.File("no/such/folder/out.avi")));
  EXPECT_FALSE(opened);
  // The other operations raise the file layer's error at the first use.
  EXPECT_THROW(missingFolder.AddFrame(PatternFrame(4, 4, 0)), EInOutError);
  EXPECT_THROW(missingFolder.WriteIndex(), EInOutError);
  EXPECT_FALSE(missingFolder.Close());

  // Creating succeeds but the placeholder cannot be written.
  TTinyAviWriter fullDisk;
  // /dev/full is a Linux device that can be opened but fails every write for lack of space.
  EXPECT_FALSE(fullDisk.Open("/dev/full"));
}

TEST(TinyAviWriter, AWriteFailingMidFrameRaisesTheOsError) {
  TempDir dir;
  TTinyAviWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("out.avi")));
  // Set after Open, so the header's placeholder is already written. Its 224 bytes fit under 1000,
  // while the chunk of 6408 bytes crosses the cap.
  const writer_test::FileSizeCap cap(1000);  // the disk fills up inside the first frame
  try {
    writer.AddFrame(PatternFrame(80, 80, 0));
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // The system's own error code has to come through in the exception, along with the file it
    // concerns.
    EXPECT_EQ(e.ErrorCode(), EFBIG);
    EXPECT_EQ(e.FileName(), dir.File("out.avi"));
  }
}

TEST(TinyAviWriter, RefusesAFrameThatWouldSpoilTheFileBeforeWritingAnyOfIt) {
  // Each second frame is refused; the file then still finishes as a valid one-frame file.
  const std::uint64_t oneFrameFile = 6656;
  struct {
    const char* Name;
    std::uint64_t SizeLimit;
    TBitmap Second;
    const char* Message;
  } const cases[] = {
      {"past the size limit", oneFrameFile, PatternFrame(80, 80, 1), "grow past 4 GiB"},
      {"another size", riff::MaxFileLength, PatternFrame(80, 78, 1),
       "Cannot add a 80 x 78 frame to a file of 80 x 80 frames"},
      {"not 24 bits", riff::MaxFileLength, TBitmap(80, 80, TPixelFormat::pf8bit),
       "not 24 bits per pixel"},
  };
  TempDir dir;
  WriteY800(dir.File("reference.avi"), {PatternFrame(80, 80, 0)});
  const auto reference = ReadAllBytes(dir.File("reference.avi"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(std::string(c.Name) + ".avi");
    TTinyAviWriter writer(c.SizeLimit);
    ASSERT_TRUE(writer.Open(path));
    writer.AddFrame(PatternFrame(80, 80, 0));
    try {
      writer.AddFrame(c.Second);
      FAIL() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Message));
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
    // The writer has to stay usable after the exception. Equality with the reference shows that
    // the refused frame left neither pixels behind nor a trace in the counts and the index.
    writer.WriteIndex();
    writer.WriteHeader();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadAllBytes(path), reference);
  }
}

TEST(TinyAviWriter, SizeGuardCountsTheIndexAndNeverWraps) {
  // The finished length once one more frame joins: frame chunk, then "idx1" with every entry.
  EXPECT_EQ(TTinyAviWriter::LengthWithFrame(224, 0, 80, 80), 6656u);
  EXPECT_EQ(TTinyAviWriter::LengthWithFrame(224 + 6408, 1, 80, 80), 13080u);
  // 65536 × 65536 pixels wrap a 32-bit chunk size to 8; held in 64 bits they are refused.
  EXPECT_GT(TTinyAviWriter::LengthWithFrame(224, 0, 65536, 65536), riff::MaxFileLength);

  // The limit itself is allowed, one byte more is not.
  EXPECT_NO_THROW(riff::CheckFileLength(riff::MaxFileLength, riff::MaxFileLength, "f.avi"));
  try {
    riff::CheckFileLength(riff::MaxFileLength + 1, riff::MaxFileLength, "f.avi");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_THAT(e.what(), HasSubstr("4 GiB"));
    EXPECT_EQ(e.FileName(), "f.avi");
  }
}

TEST(TinyAviWriter, FfmpegReadsEveryFrameBackExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string path = dir.File("out.avi");
  std::vector<TBitmap> frames;
  // Width and height differ here, so swapping them would show, which the square frames above
  // cannot reveal.
  for (int i = 0; i < 3; ++i) frames.push_back(PatternFrame(80, 60, i));
  WriteY800(path, frames);

  const auto probe = writer_test::Probe(path);
  EXPECT_EQ(probe.at("exit"), "0");
  EXPECT_EQ(probe.at("errors"), "");
  EXPECT_EQ(probe.at("codec_name"), "rawvideo");
  EXPECT_EQ(probe.at("pix_fmt"), "gray");
  EXPECT_EQ(probe.at("width"), "80");
  EXPECT_EQ(probe.at("height"), "60");
  EXPECT_EQ(probe.at("r_frame_rate"), "10/1");
  EXPECT_EQ(probe.at("nb_read_frames"), "3");

  const ProcessResult decoded = writer_test::Decode(path, "gray");
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Stderr;
  std::string expected;
  for (const TBitmap& frame : frames) expected += writer_test::ExpectedPixels(frame, true);
  // The size is compared on its own, and the bytes with EXPECT_TRUE, so a failure does not print
  // 14400 raw bytes.
  EXPECT_EQ(decoded.Stdout.size(), expected.size());
  EXPECT_TRUE(decoded.Stdout == expected);
}

TEST(TinyAviWriter, OurReaderReadsEveryFrameBack) {
  TempDir dir;
  const std::string path = dir.File("out.avi");
  std::vector<TBitmap> frames;
  TTinyAviWriter writer;
  ASSERT_TRUE(writer.Open(path));
  for (int i = 0; i < 3; ++i) {
    frames.push_back(writer_test::PatternFrame(80, 60, i));
    writer.AddFrame(frames.back());
  }
  writer.WriteIndex();
  writer.WriteHeader();
  ASSERT_TRUE(writer.Close());

  TTinyAvi reader;
  ASSERT_TRUE(reader.Open(path)) << reader.LastError();
  ASSERT_EQ(reader.FrameCount(), 3u);
  TBitmap decoded;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_TRUE(reader.GetFrame(i, decoded)) << reader.LastError();
    ASSERT_EQ(decoded.Width(), 80);
    ASSERT_EQ(decoded.Height(), 60);
    ASSERT_EQ(decoded.PixelFormat(), TPixelFormat::pf24bit);
    // Grey comes back as three equal bytes: the green byte that was written.
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 80; ++x) {
        const std::uint8_t green = frames[i].ScanLine(y)[3 * x + 1];
        const std::uint8_t* pixel = decoded.ScanLine(y) + 3 * x;
        // Fatal, so one wrong pixel ends the test instead of reporting up to 4800 for a frame.
        ASSERT_TRUE(pixel[0] == green && pixel[1] == green && pixel[2] == green)
            << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  reader.Close();
}
