// Fuzzes one image reader (FITS through cfitsio, TIFF through libtiff, PNG through libpng: the
// kind is chosen when built) on bytes in memory: the header alone, then the samples. A decoded
// image must have the size its header gave and exactly the bytes that size needs; a broken rule
// aborts, the sanitizers catch the rest (in the libraries too).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "formats/ImageFile.h"

#ifndef VORLISK_FUZZ_IMAGE_KIND
#error "VORLISK_FUZZ_IMAGE_KIND names the reader: Fits, Tiff or Png"
#endif

namespace {

[[noreturn]] void Broken(const char* rule) {
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr TImageKind kind = TImageKind::VORLISK_FUZZ_IMAGE_KIND;
  try {
    MemoryByteSource source(data, size);
    TImageInfo info;
    std::string error;
    const bool probed = ProbeFor(kind)(source, info, error);
    if (!probed && error.empty()) Broken("a refused header gives no reason");
    TImage image;
    // Floats scaled as a folder of 0..1 images would be, to reach the clipping too.
    if (!DecoderFor(kind)(source, TDeepScale{65535.0}, image, error)) {
      if (error.empty()) Broken("a refused image gives no reason");
      return 0;
    }
    if (!probed) Broken("an image decodes whose header was refused");
    if (image.Info.Width != info.Width || image.Info.Height != info.Height ||
        image.Info.Planes != info.Planes || image.Info.StoredBits != info.StoredBits)
      Broken("the decoded image is not what its header said");
    if (image.Pixels.size() != image.Info.FrameBytes())
      Broken("the samples are not the size of the image");
    if (image.Info.Width <= 0 || image.Info.Height <= 0) Broken("an image without pixels");
  } catch (const std::exception&) {
    // Memory never fails to read; an exception here is a library's view taken too far.
    Broken("an exception from bytes in memory");
  }
  return 0;
}
