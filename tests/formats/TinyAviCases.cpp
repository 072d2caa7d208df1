/*
 * Builds small movies in memory and checks what the reader makes of them. One formula gives the
 * value of every pixel, so the code that stores a frame and the code that checks a decoded one
 * agree without sharing any data. Streams and stored frames are gathered into a movie description,
 * and the reader wrapper opens finished bytes and then tries each frame in turn.
 */
#include "TinyAviCases.h"

#include <memory>

#include "platform/ByteSource.h"

const std::string InvalidFormatMessage =
    "Invalid movie format; only Y8, Y16 and windows bitmap movies are supported!";

// The picture every test frame shows; each frame and each colour differs.
std::uint8_t Blue(int x, int y, int frame) {
  // The cast keeps the sum modulo 256, so large coordinates wrap. Pixel (1, 1) of frame 0 gives 29
  // + 71 + 0 + 1 = 101.
  return static_cast<std::uint8_t>(x * 29 + y * 71 + frame * 13 + 1);
}
std::uint8_t Green(int x, int y, int frame) {
  // Adding the odd 85 flips the lowest bit while red's XOR leaves it alone, so green and red never
  // coincide. A blue of 101 gives green 186 and red 63.
  return static_cast<std::uint8_t>(Blue(x, y, frame) + 85);
}
std::uint8_t Red(int x, int y, int frame) {
  return static_cast<std::uint8_t>(Blue(x, y, frame) ^ 0x5a);
}

// A frame as a writer stores it. 24-bit rows are stored bottom row first for a positive height;
// grey rows top row first. Padding and the low bytes of 16-bit samples hold 0xEE, which the
// picture must never show.
TBytes StoreFrame(TKind kind, int width, int signedHeight, int frame, TRows rows) {
  const int height = signedHeight < 0 ? -signedHeight : signedHeight;
  // The sign of the height matters only for 24-bit frames; grey ones ignore it.
  const bool bottomUp = kind == TKind::Bgr24 && signedHeight > 0;
  const int bytesPerPixel = kind == TKind::Bgr24 ? 3 : kind == TKind::Grey16 ? 2 : 1;
  const int rowBytes = width * bytesPerPixel;
  const bool padded = rows == TRows::Padded || (rows == TRows::Usual && kind == TKind::Bgr24);
  // Rounds up to a multiple of 4: a 24-bit row of 5 pixels takes 15 bytes and is stored in 16.
  const int stride = padded ? (rowBytes + 3) / 4 * 4 : rowBytes;
  TBytes bytes;
  for (int s = 0; s < height; ++s) {
    const int y = bottomUp ? height - 1 - s : s;
    for (int x = 0; x < width; ++x) {
      switch (kind) {
        case TKind::Grey8:
          bytes.push_back(Blue(x, y, frame));
          break;
        case TKind::Grey16:
          // The low byte comes first, so a picture value of 0x65 is stored as the sample 0x65EE.
          bytes.push_back(0xEE);
          bytes.push_back(Blue(x, y, frame));
          break;
        case TKind::Bgr24:
          bytes.push_back(Blue(x, y, frame));
          bytes.push_back(Green(x, y, frame));
          bytes.push_back(Red(x, y, frame));
          break;
      }
    }
    bytes.insert(bytes.end(), static_cast<std::size_t>(stride - rowBytes), 0xEE);
  }
  return bytes;
}

// Compares a decoded frame with the picture, pixel by pixel; reports the first difference.
::testing::AssertionResult ShowsPicture(const TBitmap& bitmap, TKind kind, int width, int height,
                                        int frame) {
  // Checked first, because the loops below index rows and three bytes per pixel by the wanted
  // size.
  if (bitmap.Width() != width || bitmap.Height() != height ||
      bitmap.PixelFormat() != TPixelFormat::pf24bit)
    return ::testing::AssertionFailure()
           << "bitmap is " << bitmap.Width() << " x " << bitmap.Height() << ", wanted " << width
           << " x " << height << " at 24 bits";
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const bool colour = kind == TKind::Bgr24;
      // Bytes are compared in the order blue, green, red; a grey pixel must repeat its one value
      // in all three.
      const std::uint8_t want[3] = {Blue(x, y, frame),
                                    colour ? Green(x, y, frame) : Blue(x, y, frame),
                                    colour ? Red(x, y, frame) : Blue(x, y, frame)};
      for (int c = 0; c < 3; ++c)
        if (row[3 * x + c] != want[c])
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") byte " << c << " is " << int(row[3 * x + c])
                 << ", wanted " << int(want[c]);
    }
  }
  return ::testing::AssertionSuccess();
}

TAviStream StreamOf(TKind kind, int width, int height, std::string handler) {
  TAviStream stream;
  stream.Width = width;
  stream.Height = height;
  switch (kind) {
    case TKind::Grey8:
      // An empty handler selects the default here, whereas the 24-bit case stores it as it is.
      stream.Handler = handler.empty() ? "Y800" : handler;
      stream.BitCount = 8;
      stream.Compression = "Y800";
      break;
    case TKind::Grey16:
      stream.Handler = "Y16";
      stream.BitCount = 16;
      stream.Compression = "Y16";
      break;
    case TKind::Bgr24:
      stream.Handler = handler;
      stream.BitCount = 24;
      stream.Compression = "";
      break;
  }
  return stream;
}

// A grey movie of `frames` frames of 4 x 2 pixels: the base of most cases below.
TAviFile GreyMovie(int frames, int width, int height) {
  TAviFile file;
  file.Streams = {StreamOf(TKind::Grey8, width, height)};
  for (int f = 0; f < frames; ++f)
    file.Frames.push_back(StoreFrame(TKind::Grey8, width, height, f));
  return file;
}

bool TReader::Open(const TBytes& bytes, const std::string& name) {
  return Avi.Open(std::make_unique<MemoryByteSource>(bytes), name);
}

std::vector<bool> TReader::Readable() {
  std::vector<bool> readable;
  // Cleared so that a repeated call does not report a refusal from an earlier one.
  FirstRefusal.clear();
  TBitmap bitmap;
  for (std::uint32_t i = 0; i < Avi.FrameCount(); ++i) {
    readable.push_back(Avi.GetFrame(static_cast<std::int32_t>(i), bitmap));
    // The loop goes on after a refusal, so the result has one entry per frame.
    if (!readable.back() && FirstRefusal.empty()) FirstRefusal = Avi.LastError();
  }
  return readable;
}
