// Small AVI files for the reader's tests: the picture every frame shows, how writers store its
// rows, and a reader that records the messages it shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/tinyAvi.h"
#include "support/RiffBuilder.h"

extern const std::string InvalidFormatMessage;

enum class TKind { Grey8, Grey16, Bgr24 };

// The picture every test frame shows; each frame and each colour differs.
std::uint8_t Blue(int x, int y, int frame);
std::uint8_t Green(int x, int y, int frame);
std::uint8_t Red(int x, int y, int frame);

// How a writer lays out a frame's rows: as most do (24-bit rows padded to 4 bytes, grey rows
// packed), or padded or packed whatever the kind.
enum class TRows { Usual, Padded, Packed };

// A frame as a writer stores it. 24-bit rows are stored bottom row first for a positive height;
// grey rows top row first. Padding and the low bytes of 16-bit samples hold 0xEE, which the
// picture must never show.
TBytes StoreFrame(TKind kind, int width, int signedHeight, int frame, TRows rows = TRows::Usual);

// Compares a decoded frame with the picture, pixel by pixel; reports the first difference.
::testing::AssertionResult ShowsPicture(const TBitmap& bitmap, TKind kind, int width, int height,
                                        int frame);

TAviStream StreamOf(TKind kind, int width, int height, std::string handler = "");

// A grey movie of `frames` frames of 4 x 2 pixels: the base of most cases.
TAviFile GreyMovie(int frames = 3, int width = 4, int height = 2);

// A reader that records the messages it shows.
struct TReader {
  std::vector<std::string> Messages;
  TTinyAvi Avi{[this](const std::string& m) { Messages.push_back(m); }};

  bool Open(const TBytes& bytes, const std::string& name = "test.avi");
  // Which frames GetFrame reads; FirstRefusal keeps the reason given for the first it refuses.
  std::vector<bool> Readable();
  std::string FirstRefusal;
};
