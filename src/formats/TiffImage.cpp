#include "formats/TiffImage.h"

#include <fmt/format.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What libtiff reads through, and where its complaints go: the first error is kept as the reason.
struct TTiffClient {
  ByteSource* Source = nullptr;
  std::string Error;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size < 0) return -1;
  return static_cast<tmsize_t>(
      static_cast<TTiffClient*>(handle)->Source->Read(buffer, static_cast<std::size_t>(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;  // sources are never written
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  ByteSource& source = *static_cast<TTiffClient*>(handle)->Source;
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source.Position();
  if (whence == SEEK_END) base = source.Size();
  // Offsets are unsigned: a step back arrives as a wrapped value, and wraps back here.
  const std::uint64_t position = base + offset;
  source.Seek(position);
  return position;
}

int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return static_cast<TTiffClient*>(handle)->Source->Size();
}

int MapProc(thandle_t, void**, toff_t*) {
  return 0;  // not mapped: everything is read through ReadProc
}

void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto& client = *static_cast<TTiffClient*>(userData);
  if (client.Error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    client.Error = module != nullptr && *module != '\0' ? fmt::format("TIFF: {}: {}", module, text)
                                                        : fmt::format("TIFF: {}", text);
  }
  return 1;  // handled: nothing goes to standard error
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // warnings (unknown tags and the like) change nothing we read
}

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

TTiffHandle OpenTiff(TTiffClient& client) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, &client);
  // No single allocation of the library's may pass the largest frame we take.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kImageMaxBytes));
  client.Source->Seek(0);
  TIFF* tiff = TIFFClientOpenExt("frame.tif", "rm", &client, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TTiffHandle(tiff);
}

struct THeader {
  TImageInfo Info;
  int SamplesPerPixel = 1;
  bool Planar = false;  // each sample in its own plane
  bool WhiteIsZero = false;
};

std::string ReadHeader(TIFF* tiff, THeader& header) {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
                format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    return "the TIFF image has no size";
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (bits != 8 && bits != 16)
    return fmt::format("TIFF samples of {} bits cannot be read (only 8 and 16)", bits);
  if (format != SAMPLEFORMAT_UINT)
    return "TIFF samples that are not unsigned integers cannot be read";
  if (TIFFIsTiled(tiff)) return "tiled TIFF images cannot be read (only strips)";
  TImageInfo& info = header.Info;
  info.Kind = TImageKind::Tiff;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      info.Planes = 1;
      break;
    case PHOTOMETRIC_RGB:
      info.Planes = 3;
      break;
    default:
      return fmt::format(
          "TIFF images of photometric interpretation {} cannot be read "
          "(only grey and RGB)",
          photometric);
  }
  // Colours and a few extra samples (alpha) at most: a row of thousands is a damaged header.
  if (samples > 8) return fmt::format("TIFF images of {} samples a pixel cannot be read", samples);
  if (samples < info.Planes)
    return fmt::format("the TIFF image has {} samples a pixel, too few for its colours", samples);
  info.StoredBits = bits;
  if (std::string problem = CheckImageSize(width, height, info.Planes, info.SampleBytes());
      !problem.empty())
    return problem;
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);
  header.SamplesPerPixel = samples;
  header.Planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  header.WhiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
  return {};
}

// Opens the TIFF image of `client`'s source into `tiff` and reads its header: empty text, or why
// it cannot be read.
std::string OpenWithHeader(TTiffClient& client, TTiffHandle& tiff, THeader& header) {
  tiff = OpenTiff(client);
  if (tiff) return ReadHeader(tiff.get(), header);
  return client.Error.empty() ? "not a TIFF image that can be read" : client.Error;
}

}  // namespace

bool ProbeTiffImage(ByteSource& source, TImageInfo& info, std::string& error) {
  TTiffClient client{&source, {}};
  TTiffHandle tiff;
  THeader header;
  error = OpenWithHeader(client, tiff, header);
  if (!error.empty()) return false;
  info = header.Info;
  return true;
}

bool DecodeTiffImage(ByteSource& source, const TDeepScale&, TImage& image, std::string& error) {
  TTiffClient client{&source, {}};
  TTiffHandle tiff;
  THeader header;
  error = OpenWithHeader(client, tiff, header);
  if (!error.empty()) return false;
  const TImageInfo& info = header.Info;
  const auto width = static_cast<std::size_t>(info.Width);
  const auto sampleBytes = static_cast<std::size_t>(info.SampleBytes());
  const auto planes = static_cast<std::size_t>(info.Planes);
  const std::size_t perPixel = header.Planar ? 1 : static_cast<std::size_t>(header.SamplesPerPixel);
  // The library's scanline must be what the header promised before our buffer is sized by it.
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff.get()));
  if (lineBytes != width * perPixel * sampleBytes) {
    error = client.Error.empty() ? "the TIFF image's rows do not have the size of its pixels"
                                 : client.Error;
    return false;
  }
  image.Info = info;
  image.Largest = 0;
  // The samples grow a row at a time as the rows decode: a header may claim a gigabyte over a few
  // bytes of data, and is found out at its first missing strip.
  image.Pixels.clear();
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
  const std::size_t passes = header.Planar ? planes : 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(info.Height); ++row) {
      if (TIFFReadScanline(tiff.get(), line.data(), row, static_cast<std::uint16_t>(pass)) < 0) {
        error =
            client.Error.empty() ? fmt::format("TIFF: row {} cannot be read", row) : client.Error;
        return false;
      }
      const std::size_t rowStart = row * static_cast<std::size_t>(info.RowBytes());
      if (pass == 0) image.Pixels.resize(rowStart + static_cast<std::size_t>(info.RowBytes()));
      std::uint8_t* out = image.Pixels.data() + rowStart;
      if (!header.Planar && perPixel == planes) {
        std::memcpy(out, line.data(), width * planes * sampleBytes);
      } else {
        // Extra samples are dropped; a plane's samples go to their place in each pixel.
        const std::size_t first = header.Planar ? pass : 0;
        const std::size_t count = header.Planar ? 1 : planes;
        for (std::size_t x = 0; x < width; ++x)
          std::memcpy(out + (x * planes + first) * sampleBytes,
                      line.data() + x * perPixel * sampleBytes, count * sampleBytes);
      }
    }
  }
  if (header.WhiteIsZero) {
    if (sampleBytes == 1) {
      for (std::uint8_t& b : image.Pixels) b = static_cast<std::uint8_t>(255 - b);
    } else {
      for (std::uint8_t& b : image.Pixels) b = static_cast<std::uint8_t>(~b);  // 65535 − s
    }
  }
  return true;
}
