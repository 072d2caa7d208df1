// The AVI reader on small files built in memory: what it accepts and refuses, and how it lays out
// the rows of the frames it reads (TinyAviIndexTest: how it finds them).
#include "formats/tinyAvi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "TinyAviCases.h"
#include "formats/FourCC.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each case stores two frames in one layout and expects the same upright picture back. A negative
// height marks rows stored top first. Odd widths tell packed rows from padded ones: 5 pixels of 24
// bits take 15 bytes packed and 16 padded, 3 pixels of 16 bits take 6 or 8. At width 4 in 8-bit
// grey the two layouts are the same.
TEST(TinyAviDecode, EveryKindOfStreamGivesTheUprightPicture) {
  struct TCase {
    const char* Name;
    TKind Kind;
    std::string Handler;  // for grey 8 and 24 bit; "" is no handler
    std::string Compression;
    int Width, Height;
    TRows Rows;
  };
  const TCase cases[] = {
      {"Y800, width a multiple of 4", TKind::Grey8, "Y800", "Y800", 4, 2, TRows::Usual},
      {"Y8 odd width, rows packed", TKind::Grey8, "Y8", "Y8", 5, 3, TRows::Usual},
      {"GREY odd width, rows padded to 4", TKind::Grey8, "GREY", "GREY", 5, 3, TRows::Padded},
      {"no handler but Y800 compression", TKind::Grey8, "", "Y800", 3, 2, TRows::Usual},
      {"DIB handler is 24-bit even with a GREY compression? no: plain DIB", TKind::Bgr24, "DIB", "",
       5, 2, TRows::Usual},
      {"BMP stored top row first", TKind::Bgr24, "BMP", "", 5, -2, TRows::Usual},
      {"no handler, bottom row first, width 7", TKind::Bgr24, "", "", 7, 3, TRows::Usual},
      {"no handler, one pixel", TKind::Bgr24, "", "", 1, 1, TRows::Usual},
      {"24-bit odd width, rows not padded", TKind::Bgr24, "", "", 7, 3, TRows::Packed},
      {"24-bit odd width top row first, rows not padded", TKind::Bgr24, "DIB", "", 5, -4,
       TRows::Packed},
      {"Y16 rows packed", TKind::Grey16, "Y16", "Y16", 3, 2, TRows::Usual},
      {"Y16 rows padded to 4", TKind::Grey16, "Y16", "Y16", 3, 2, TRows::Padded},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAviFile file;
    TAviStream stream = StreamOf(c.Kind, c.Width, c.Height, c.Handler);
    // Set again together with the compression, so that the strings of the case go into the file
    // whatever StreamOf filled in.
    stream.Handler = c.Handler;
    stream.Compression = c.Compression;
    file.Streams = {stream};
    for (int f = 0; f < 2; ++f)
      file.Frames.push_back(StoreFrame(c.Kind, c.Width, c.Height, f, c.Rows));
    TReader reader;
    ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes)) << reader.Avi.LastError();
    EXPECT_THAT(reader.Messages, IsEmpty());
    ASSERT_EQ(reader.Avi.FrameCount(), 2u);
    TBitmap bitmap;
    // The later frame is read first and both go into one bitmap, so the second read has to replace
    // the whole first picture.
    for (int f : {1, 0}) {  // any order
      ASSERT_TRUE(reader.Avi.GetFrame(f, bitmap)) << reader.Avi.LastError();
      // The sign of the height says how the rows are stored, so the picture is compared by its
      // absolute value: -2 in the file gives 2 rows.
      EXPECT_TRUE(ShowsPicture(bitmap, c.Kind, c.Width, c.Height < 0 ? -c.Height : c.Height, f));
    }
  }
}

TEST(TinyAviDecode, GreyBytesAndBitmapRowsAsDocumented) {
  TAviFile file = GreyMovie(0);
  // Eight bytes make two rows of four pixels, 10 to 40 on top and 50 to 80 below. A grey byte
  // becomes the three equal bytes of a 24-bit pixel, hence 12 bytes a row.
  file.Frames = {{10, 20, 30, 40, 50, 60, 70, 80}};
  TReader reader;
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes));
  TBitmap bitmap;
  ASSERT_TRUE(reader.Avi.GetFrame(0, bitmap));
  const std::uint8_t* top = bitmap.ScanLine(0);
  const std::uint8_t* bottom = bitmap.ScanLine(1);
  EXPECT_THAT(std::vector<std::uint8_t>(top, top + 12),
              ElementsAre(10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40));
  EXPECT_THAT(std::vector<std::uint8_t>(bottom, bottom + 12),
              ElementsAre(50, 50, 50, 60, 60, 60, 70, 70, 70, 80, 80, 80));
}

// Case matters in a handler: "Y800" and "DIB" are taken above, "y800" and "dib " are refused.
// ElementsAre with one entry also fails when the message comes twice, and the reason has to quote
// the handler with its trailing spaces.
TEST(TinyAviOpen, RefusedHandlersShowTheMessageOnce) {
  for (const char* handler : {"y800", "dib ", "grey", "y8  ", "bmp ", "y16 ", "MJPG", "I420"}) {
    SCOPED_TRACE(handler);
    TAviFile file = GreyMovie();
    file.Streams[0].Handler = handler;
    TReader reader;
    EXPECT_FALSE(reader.Open(BuildAvi(file).Bytes));
    EXPECT_THAT(reader.Messages, ElementsAre(InvalidFormatMessage));
    EXPECT_THAT(reader.Avi.LastError(), HasSubstr(std::string("'") + handler + "'"));
    EXPECT_EQ(reader.Avi.OpenFileName(), "");
  }
}

// Files refused without the message: each row damages or alters a good grey movie.
TEST(TinyAviOpen, RefusesFilesItCannotReadWithAReason) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Make;
    const char* Reason;
  };
  // Changes the description before the file is built, so the builder works from the altered
  // fields. `change` is captured by value because the returned lambda outlives this call's
  // parameter.
  auto altered = [](std::function<void(TAviFile&)> change) {
    return [change] {
      TAviFile file = GreyMovie();
      change(file);
      return BuildAvi(file).Bytes;
    };
  };
  // Patches the bytes of a finished file, so everything outside the patch stays as in the good
  // movie.
  auto damaged = [](std::function<void(TBuiltAvi&)> change) {
    return [change] {
      TBuiltAvi built = BuildAvi(GreyMovie());
      change(built);
      return built.Bytes;
    };
  };
  // Offsets count from a chunk's code: + 4 is its size and + 8 its data, so MainHeader + 8 + 24 is
  // the stream count. 55 is one byte short of the 56 the main header takes. 0x80000000 is negative
  // as a signed count; 0x7fffffff is not, and its refusal comes at stream 2, the first one that is
  // absent.
  const TCase cases[] = {
      {"empty file", [] { return TBytes{}; }, "not an AVI file"},
      {"not RIFF", damaged([](TBuiltAvi& b) { b.Bytes[3] = 'X'; }), "not an AVI file"},
      {"RIFF of another form", damaged([](TBuiltAvi& b) { b.Bytes[8] = 'W'; }), "not an AVI file"},
      {"no header list", damaged([](TBuiltAvi& b) { b.Bytes[b.HdrlList + 8] = 'x'; }),
       "no header list"},
      {"main header of 55 bytes", damaged([](TBuiltAvi& b) { b.PatchU32(b.MainHeader + 4, 55); }),
       "main header"},
      {"file ends inside the main header",
       damaged([](TBuiltAvi& b) { b.Bytes.resize(b.MainHeader + 30); }), "main header"},
      {"no streams", damaged([](TBuiltAvi& b) { b.PatchU32(b.MainHeader + 8 + 24, 0); }),
       "no streams"},
      {"negative stream count",
       damaged([](TBuiltAvi& b) { b.PatchU32(b.MainHeader + 8 + 24, 0x80000000u); }), "no streams"},
      {"huge stream count",
       damaged([](TBuiltAvi& b) { b.PatchU32(b.MainHeader + 8 + 24, 0x7fffffffu); }),
       "stream 2 has no stream list"},
      {"an audio stream after the video", altered([](TAviFile& f) {
         // A copy of the good video stream turned into audio, so its format is still readable and
         // the type is the reason for the refusal.
         f.Streams.push_back(f.Streams[0]);
         f.Streams[1].Type = "auds";
         f.Streams[1].Handler = "";
       }),
       "stream 2 is not a video stream"},
      {"a stream header of 64 bytes",
       altered([](TAviFile& f) { f.Streams[0].StreamHeaderSize = 64; }), "stream 1 has no format"},
      {"16-bit RGB bitmaps", altered([](TAviFile& f) {
         // With neither handler nor compression the bit count decides: 24 is taken in the decoding
         // test, 16 is refused.
         f.Streams[0].Handler = "";
         f.Streams[0].Compression = "";
         f.Streams[0].BitCount = 16;
       }),
       "16-bit bitmaps"},
      {"width 0", altered([](TAviFile& f) { f.Streams[0].Width = 0; }), "not usable"},
      {"negative width", altered([](TAviFile& f) { f.Streams[0].Width = -4; }), "not usable"},
      {"height 0", altered([](TAviFile& f) { f.Streams[0].Height = 0; }), "not usable"},
      {"width past the cap",
       altered([](TAviFile& f) { f.Streams[0].Width = TBitmap::MaxSide + 1; }), "too large"},
      {"most negative height", altered([](TAviFile& f) { f.Streams[0].Height = INT_MIN; }),
       "too large"},
      {"no index and no frame", altered([](TAviFile& f) {
         f.WriteIndex = false;
         f.Frames.clear();
       }),
       "no complete frame"},
      {"header list reaching past the end",
       damaged([](TBuiltAvi& b) { b.PatchU32(b.HdrlList + 4, 0xfffffff0u); }), "header list"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReader reader;
    EXPECT_FALSE(reader.Open(c.Make()));
    EXPECT_THAT(reader.Avi.LastError(), HasSubstr(c.Reason));
    EXPECT_THAT(reader.Messages, IsEmpty());
    // A failed Open has to leave nothing half open: no file name, and no frame to fetch.
    EXPECT_EQ(reader.Avi.OpenFileName(), "");
    TBitmap bitmap;
    EXPECT_FALSE(reader.Avi.GetFrame(0, bitmap));
  }
}

// The bitmap differs in size from the 4 × 2 movie and carries a marked byte, so a resize or a
// write to that byte shows. Byte 20 is the last of row 2, as 7 pixels take bytes 0 to 20.
TEST(TinyAviFrames, RefusedIndexesLeaveTheBitmapUntouched) {
  TReader reader;
  TBitmap bitmap(7, 3);
  bitmap.ScanLine(2)[20] = 0x42;
  auto untouched = [&] {
    return bitmap.Width() == 7 && bitmap.Height() == 3 && bitmap.ScanLine(2)[20] == 0x42;
  };
  EXPECT_EQ(reader.Avi.FrameCount(), 0u);
  EXPECT_EQ(reader.Avi.OpenFileName(), "");
  EXPECT_FALSE(reader.Avi.GetFrame(0, bitmap));
  EXPECT_TRUE(untouched());

  ASSERT_TRUE(reader.Open(BuildAvi(GreyMovie(3)).Bytes));
  // Three frames make 0 to 2 valid; 3 is the first index past the end, and the extremes would
  // expose arithmetic that overflows.
  for (std::int32_t index : {-1, 3, 4, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(reader.Avi.GetFrame(index, bitmap));
    EXPECT_TRUE(untouched());
    EXPECT_THAT(reader.Avi.LastError(), HasSubstr("out of range"));
  }
  // A format no frame can be decoded with: refused before the bitmap is touched.
  TAviFile tooTall = GreyMovie();
  // The frames hold 8 bytes but 4 × 3 pixels need 12. Open still succeeds, here on a reader that
  // already has a file open, and the mismatch comes out in GetFrame.
  tooTall.Streams[0].Height = 3;
  ASSERT_TRUE(reader.Open(BuildAvi(tooTall).Bytes));
  EXPECT_FALSE(reader.Avi.GetFrame(0, bitmap));
  EXPECT_TRUE(untouched());

  // Closing brings back the state before the first Open, in which fetching a frame fails.
  reader.Avi.Close();
  EXPECT_FALSE(reader.Avi.GetFrame(0, bitmap));
  EXPECT_TRUE(untouched());
}

TEST(TinyAviFrames, AZeroFrameMovieOpensEmpty) {
  TReader reader;
  TAviFile file = GreyMovie(2);
  // The header's count of 0 outweighs the two frames stored in the file. The result is an open,
  // empty movie that keeps its name, unlike the refused file with neither index nor frames.
  file.TotalFrames = 0;
  ASSERT_TRUE(reader.Open(BuildAvi(file).Bytes, "empty.avi"));
  EXPECT_EQ(reader.Avi.FrameCount(), 0u);
  EXPECT_EQ(reader.Avi.OpenFileName(), "empty.avi");
}

}  // namespace
