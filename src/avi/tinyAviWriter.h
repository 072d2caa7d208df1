// TTinyAviWriter: writes 8-bit greyscale crops as a Y800 AVI file, ten frames a second.
// Open lays down a 224-byte placeholder, AddFrame appends one "00db" chunk per frame (the green
// byte of each pixel, top row first), WriteIndex appends "idx1", WriteHeader patches the headers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Bitmap.h"
#include "platform/ByteFile.h"

class TTinyAviWriter {
 public:
  TTinyAviWriter();
  ~TTinyAviWriter() noexcept;  // does not report; an unfinished file is left to the caller

  bool Open(const std::string& FileName);  // false instead of throwing
  void AddFrame(const TBitmap& Bitmap);    // throws EInOutError
  void WriteIndex();                       // throws EInOutError
  void WriteHeader();                      // throws EInOutError
  bool Close();                            // false instead of throwing

 private:
  // Filled in by the implementation.
};
