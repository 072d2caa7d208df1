#include "square/PaletteSquare.h"

#include <algorithm>
#include <cstring>

TPaletteOutput::TPaletteOutput(const TPaletteTables& palette, const TLevelsTable& levels,
                               bool colours)
    : Colours(colours), Copy(!colours && palette.Grey && levels.Identity) {
  const std::uint8_t* level = levels.Values.data();
  for (std::size_t i = 0; i < Greens.size(); ++i) {
    // A grey palette's greens are its indexes (what CutSquareSamples copies).
    Greens[i] = level[palette.Grey ? i : palette.Greens[i]];
    std::uint8_t bytes[4];
    std::memcpy(bytes, &palette.Colours[i], 4);
    for (int c = 0; c < 3; ++c) bytes[c] = level[bytes[c]];
    std::memcpy(&ColourEntries[i], bytes, 4);
  }
}

void CutPaletteRows(const TFrameView& frame, const TPaletteOutput& output, std::int64_t side,
                    std::int64_t left, std::int64_t top, const TSquareRows& rows,
                    std::int64_t firstRow, std::int64_t endRow) {
  CutRows(frame, side, left, top, 1, static_cast<std::size_t>(output.PixelBytes()), rows, firstRow,
          endRow, [&output](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            if (output.Colours) {
              // The output is most often memory that another thread read last (the one that wrote
              // it out), where each of the lookups' many small stores would wait for its line (on
              // two threads, up to twice their time): they go to memory of this thread's instead,
              // copied out in long stores.
              constexpr std::size_t Chunk = 512;
              alignas(64) std::uint8_t local[3 * Chunk];
              for (std::size_t i = 0; i < count; i += Chunk) {
                const std::size_t n = std::min(Chunk, count - i);
                LookUpColours(in + i, local, n, output.ColourEntries);
                std::memcpy(out + 3 * i, local, 3 * n);
              }
            } else if (output.Copy) {
              std::memcpy(out, in, count);
            } else {
              LookUpBytes(in, out, count, output.Greens);
            }
          });
}
