// The AVI reader on 8-bit bitmaps with a palette, as planetary tools write mono video, and its
// refusal of the other bitmap depths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tinyAvi.h"
#include "platform/ByteSource.h"
#include "support/RiffBuilder.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Pixel values of frame `f`: each row and frame differs; values run past 16 so that short
// palettes are exercised.
std::uint8_t Value(int x, int y, int f) {
  return static_cast<std::uint8_t>(x * 11 + y * 37 + f * 5);
}

// Rows padded to 4 bytes with 0xEE unless `padRows` is false, the first stored row the bottom one
// for a positive height.
TBytes StoreFrame(int width, int signedHeight, int f, bool padRows = true) {
  const int height = signedHeight < 0 ? -signedHeight : signedHeight;
  TBytes bytes;
  for (int s = 0; s < height; ++s) {
    const int y = signedHeight > 0 ? height - 1 - s : s;
    for (int x = 0; x < width; ++x) bytes.push_back(Value(x, y, f));
    while (padRows && bytes.size() % 4 != 0) bytes.push_back(0xEE);
  }
  return bytes;
}

TAviFile PaletteMovie(int width, int height, int entries, std::uint32_t clrUsed,
                      const std::string& handler = "", bool padRows = true) {
  TAviFile file;
  TAviStream& stream = file.Streams[0];
  stream.Handler = handler;
  stream.Compression = "";
  stream.BitCount = 8;
  stream.Width = width;
  stream.Height = height;
  stream.ClrUsed = clrUsed;
  stream.FormatExtra = PaletteBytes(entries);
  for (int f = 0; f < 2; ++f) file.Frames.push_back(StoreFrame(width, height, f, padRows));
  return file;
}

TEST(TinyAviPalette, FramesAreDecodedThroughThePalette) {
  struct TCase {
    const char* Name;
    int Width, Height;  // a negative height stores the top row first
    int Entries;        // in the format chunk
    std::uint32_t ClrUsed;
    std::string Handler;
    int Colours;  // entries that count; values past them are black
    bool PadRows = true;
  };
  const TCase cases[] = {
      {"256 entries, biClrUsed 0, bottom row first", 8, 3, 256, 0, "", 256},
      {"top row first, DIB handler", 8, -3, 256, 256, "DIB", 256},
      {"odd width: rows padded to 4 bytes", 5, 3, 256, 0, "", 256},
      {"odd width, rows not padded", 5, 3, 256, 0, "", 256, false},
      {"16 entries: larger values are black", 7, -2, 16, 16, "", 16},
      {"biClrUsed beyond the chunk: the entries that are there", 4, 2, 20, 256, "", 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTinyAvi avi;
    ASSERT_TRUE(avi.Open(
        std::make_unique<MemoryByteSource>(
            BuildAvi(PaletteMovie(c.Width, c.Height, c.Entries, c.ClrUsed, c.Handler, c.PadRows))
                .Bytes),
        "pal.avi"))
        << avi.LastError();
    const TBytes palette = PaletteBytes(256);
    const int height = c.Height < 0 ? -c.Height : c.Height;
    TBitmap bitmap;
    for (int f : {1, 0}) {
      ASSERT_TRUE(avi.GetFrame(f, bitmap)) << avi.LastError();
      ASSERT_EQ(bitmap.Width(), c.Width);
      ASSERT_EQ(bitmap.Height(), height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < c.Width; ++x) {
          const int v = Value(x, y, f);
          for (int b = 0; b < 3; ++b)
            ASSERT_EQ(bitmap.ScanLine(y)[3 * x + b], v < c.Colours ? palette[4 * v + b] : 0)
                << "pixel (" << x << ", " << y << ") byte " << b << " of frame " << f;
        }
    }
  }
}

TEST(TinyAviPalette, OtherBitmapsAreRefusedWithoutTheMessage) {
  struct TCase {
    const char* Name;
    std::uint16_t BitCount;
    std::string Compression;
    int Entries;
    const char* Reason;
  };
  const TCase cases[] = {
      {"1-bit", 1, "", 2, "1-bit bitmaps; only 8-bit and 24-bit"},
      {"4-bit", 4, "", 16, "4-bit bitmaps"},
      {"16-bit", 16, "", 0, "16-bit bitmaps"},
      {"32-bit", 32, "", 0, "32-bit bitmaps"},
      {"8-bit run-length encoded", 8, std::string("\1\0\0\0", 4), 256, "compressed"},
      {"8-bit without a palette", 8, "", 0, "no palette"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAviFile file = PaletteMovie(4, 2, c.Entries, 0);
    file.Streams[0].BitCount = c.BitCount;
    file.Streams[0].Compression = c.Compression;
    std::vector<std::string> messages;
    TTinyAvi avi([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(avi.Open(std::make_unique<MemoryByteSource>(BuildAvi(file).Bytes), "x.avi"));
    EXPECT_THAT(avi.LastError(), HasSubstr(c.Reason));
    EXPECT_THAT(messages, IsEmpty());
  }
}

}  // namespace
