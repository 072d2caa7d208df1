// Writes the image readers' seeds: FITS files of every BITPIX, with colour planes, a mosaic,
// dates and an empty primary HDU, and grey TIFF files of 8 and 16 bits, into FOLDER/fits and
// FOLDER/tiff. (PNG seeds come from ImageMagick: scripts/fuzz.sh.)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ImageBuilders.h"

namespace {

// One test after the write also covers a failed open, since writing to a failed stream leaves it
// failed.
void Save(const std::filesystem::path& path, const TImageBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Filler pixels that wrap at 256: 11, 48, 85 and on to 233, then 270 stored as 14. The step 37 is
// odd, so no value repeats within 256 bytes.
TImageBytes Bytes(std::size_t count) {
  TImageBytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlisk_fuzz_image_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path fits = std::filesystem::path(argv[1]) / "fits";
  const std::filesystem::path tiff = std::filesystem::path(argv[1]) / "tiff";
  std::filesystem::create_directories(fits);
  std::filesystem::create_directories(tiff);
  for (const int bitpix : {8, 16, 32, 64, -32, -64}) {
    // BITPIX is negative for floating-point samples, so its magnitude gives the size: 6 x 4 pixels
    // at -32 need 96 bytes, at 8 only 24.
    const std::size_t bytes = static_cast<std::size_t>(6 * 4 * (bitpix < 0 ? -bitpix : bitpix) / 8);
    Save(fits / ("bitpix" + std::to_string(bitpix) + ".fits"),
         BuildFits({bitpix, {6, 4}, {"DATE-OBS= '2024-03-01T22:10:00.25'"}, Bytes(bytes)}));
  }
  Save(fits / "rgb.fits", BuildFits({8, {4, 3, 3}, {}, Bytes(36)}));
  // Five planes, 4 x 3 x 5 = 60 bytes: a third axis that is not a colour triple.
  Save(fits / "cube.fits", BuildFits({8, {4, 3, 5}, {}, Bytes(60)}));
  Save(fits / "bayer.fits", BuildFits({16,
                                       {4, 4},
                                       {"BZERO   =                32768", "BAYERPAT= 'GRBG'",
                                        "XBAYROFF=                    1", "ROWORDER= 'TOP-DOWN'"},
                                       Bytes(32)}));
  Save(fits / "empty-primary.fits", BuildFits({8, {}, {"EXTEND  =                    T"}, {}}));
  // A single axis of 8 samples, two bytes each, gives an image with no second dimension.
  Save(fits / "one-axis.fits", BuildFits({16, {8}, {}, Bytes(16)}));
  TImageBytes cut = BuildFits({16, {6, 4}, {}, Bytes(48)});
  // FITS headers fill 2880-byte blocks: after a one-block header only 20 of the 48 pixel bytes are
  // left.
  cut.resize(2900);
  Save(fits / "cut.fits", cut);
  Save(tiff / "grey8.tif", Tiff(5, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  Save(tiff / "grey16.tif", Tiff(3, 2, 16, {100, 2000, 30000, 65535, 0, 7}));
  return 0;
}
