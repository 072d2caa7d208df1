/*
 * Checks the picture, builds the 54 bytes of headers in memory, then streams header and rows into
 * a temporary file that gets its real name as the last step.
 */
#include "cli/BmpFile.h"

#include "formats/FourCC.h"
#include "platform/ByteFile.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"

#include <cstdint>
#include <vector>

void SaveBmp24(const TBitmap& bitmap, const std::string& fileName) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit || bitmap.Empty())
    throw Exception("Only a 24-bit picture can be saved as a bitmap file");
  const std::uint32_t width = static_cast<std::uint32_t>(bitmap.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(bitmap.Height());
  // Rounds a row up to a multiple of four: 5 pixels are 15 bytes, and (15 + 3) / 4 * 4 gives 16,
  // so one byte is padding.
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;  // sides are capped, so this fits
  constexpr std::uint32_t kHeaderBytes = 14 + 40;
  const std::uint64_t imageBytes = static_cast<std::uint64_t>(stride) * height;
  // Tested in 64 bits before the narrowing casts below, so the sizes in the header cannot wrap.
  if (imageBytes > 0x7FFFFFFFu - kHeaderBytes)
    throw Exception("The picture is too large for a bitmap file");

  std::uint8_t header[kHeaderBytes] = {'B', 'M'};
  WriteLE32(header + 2, static_cast<std::uint32_t>(kHeaderBytes + imageBytes));
  WriteLE32(header + 10, kHeaderBytes);
  WriteLE32(header + 14, 40);
  WriteLE32(header + 18, width);
  WriteLE32(header + 22, height);  // positive: the bottom row comes first
  WriteLE16(header + 26, 1);
  WriteLE16(header + 28, 24);
  WriteLE32(header + 34, static_cast<std::uint32_t>(imageBytes));
  WriteLE32(header + 38, 2835);  // 72 dots per inch
  WriteLE32(header + 42, 2835);

  TSafeOutput output(fileName);
  TByteFile file;
  file.Create(output.TempName());
  file.Write(header, sizeof header);
  // Each row overwrites just the first width * 3 bytes, so the padding stays zero throughout.
  std::vector<std::uint8_t> row(stride, 0);
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    const std::uint8_t* source = bitmap.ScanLine(y);
    std::copy(source, source + width * 3, row.begin());
    file.Write(row.data(), row.size());
  }
  file.Close();
  output.Commit();
}
