#include "calibration/MasterFits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "calibration/CalibrationError.h"
#include "formats/CfitsioLibrary.h"
#include "platform/Exceptions.h"
#include "platform/SafeOutput.h"

namespace {

// Larger sides are taken for damage, as the capture readers take them.
constexpr long long MaxSide = 1 << 16;
constexpr long long MaxPixels = 1LL << 28;

std::string FitsReason(int status) {
  char text[FLEN_STATUS] = {};
  Cfitsio().fits_get_errstatus(status, text);
  return text;
}

struct TFitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    Cfitsio().fits_close_file(file, &status);
  }
};
using TFitsHandle = std::unique_ptr<fitsfile, TFitsCloser>;

// A keyword's text, or "" when the header has none.
std::string TextKey(fitsfile* file, const char* key) {
  char value[FLEN_VALUE] = {};
  int status = 0;
  if (Cfitsio().fits_read_key_str(file, key, value, nullptr, &status) != 0) return {};
  return value;
}

bool LogicalKey(fitsfile* file, const char* key) {
  int value = 0;
  int status = 0;
  if (Cfitsio().fits_read_key(file, TLOGICAL, key, &value, nullptr, &status) != 0) return false;
  return value != 0;
}

// `available`: the bytes the file holds. cfitsio's memory files read past the end of their buffer
// when the data is cut short, so the data's extent is checked first for every file.
TMasterFrame ReadOpen(fitsfile* file, const std::string& name, std::uint64_t available) {
  const auto fail = [&name](const std::string& why) {
    return ECalibration(fmt::format("{} cannot be read as a master: {}", name, why));
  };
  int status = 0;
  int bitpix = 0, axes = 0;
  long long sizes[3] = {0, 0, 0};
  Cfitsio().fits_get_img_paramll(file, 3, &bitpix, &axes, sizes, &status);
  if (status == 0 && axes == 0) {
    // An empty primary unit: the image is in the first extension (as compressed images are).
    int type = 0;
    Cfitsio().fits_movabs_hdu(file, 2, &type, &status);
    if (status == 0 && type != IMAGE_HDU) throw fail("its first extension is not an image");
    Cfitsio().fits_get_img_paramll(file, 3, &bitpix, &axes, sizes, &status);
  }
  if (status != 0) throw fail(FitsReason(status));
  if (axes < 2 || axes > 3 || (axes == 3 && sizes[2] != 1))
    throw fail(fmt::format("it holds {} axes, not one image", axes));
  if (sizes[0] < 1 || sizes[1] < 1 || sizes[0] > MaxSide || sizes[1] > MaxSide ||
      sizes[0] * sizes[1] > MaxPixels)
    throw fail(fmt::format("its image of {} x {} pixels is out of range", sizes[0], sizes[1]));

  long long headerStart = 0, dataStart = 0, dataEnd = 0;
  Cfitsio().fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status);
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(sizes[0] * sizes[1]) *
                                  static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
  if (status != 0) throw fail(FitsReason(status));
  if (dataStart < 0 || static_cast<std::uint64_t>(dataStart) > available ||
      dataBytes > available - static_cast<std::uint64_t>(dataStart))
    throw fail(fmt::format("its image of {} x {} pixels is cut short", sizes[0], sizes[1]));

  TMasterFrame master;
  master.Width = static_cast<int>(sizes[0]);
  master.Height = static_cast<int>(sizes[1]);
  master.Source = name;
  const std::string pattern = TextKey(file, "BAYERPAT");
  if (!pattern.empty()) {
    const auto parsed = ParseBayerPattern(pattern);
    if (!parsed) throw fail(fmt::format("its BAYERPAT '{}' names no mosaic", pattern));
    master.Pattern = *parsed;
  }
  master.PreparedFlat = LogicalKey(file, "FLATNORM");
  const std::size_t width = static_cast<std::size_t>(master.Width);
  master.Pixels.resize(width * static_cast<std::size_t>(master.Height));
  long long first[3] = {1, 1, 1};
  int anyNull = 0;
  Cfitsio().fits_read_pixll(file, TFLOAT, first, static_cast<LONGLONG>(master.Pixels.size()),
                            nullptr, master.Pixels.data(), &anyNull, &status);
  if (status != 0) throw fail(FitsReason(status));
  // Blank or undefined pixels calibrate nothing: a dark of 0, a flat that corrects nothing there.
  for (float& v : master.Pixels)
    if (!std::isfinite(v)) v = 0;
  std::string order = TextKey(file, "ROWORDER");
  if (order == "BOTTOM-UP") {
    for (int y = 0; y < master.Height / 2; ++y)
      std::swap_ranges(
          master.Pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
          master.Pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
          master.Pixels.begin() + static_cast<std::ptrdiff_t>((master.Height - 1 - y) * width));
  }
  return master;
}

}  // namespace

bool LooksLikeFits(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char start[9] = {};
  const bool fits = std::fread(start, 1, sizeof start, file) == sizeof start &&
                    std::memcmp(start, "SIMPLE  =", sizeof start) == 0;
  std::fclose(file);
  return fits;
}

TMasterFrame ReadMasterFits(const std::string& path) {
  if (!Cfitsio().Problem.empty())
    throw ECalibration(fmt::format("{} cannot be read as a master: {}", path, Cfitsio().Problem));
  fitsfile* raw = nullptr;
  int status = 0;
  // The disk-file call: the name is a name, never cfitsio's extended syntax of filters and cuts.
  if (Cfitsio().fits_open_diskfile(&raw, path.c_str(), READONLY, &status) != 0)
    throw ECalibration(fmt::format("{} cannot be read as a master: {}", path, FitsReason(status)));
  TFitsHandle file(raw);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error)
    throw ECalibration(fmt::format("{} cannot be read as a master: {}", path, error.message()));
  return ReadOpen(file.get(), path, size);
}

TMasterFrame ReadMasterFitsBytes(const std::uint8_t* data, std::size_t size,
                                 const std::string& name) {
  if (!Cfitsio().Problem.empty())
    throw ECalibration(fmt::format("{} cannot be read as a master: {}", name, Cfitsio().Problem));
  fitsfile* raw = nullptr;
  int status = 0;
  // cfitsio's memory files are read in whole blocks of 2880 bytes, past the end of a buffer that
  // stops inside one: the bytes go into one that ends on a block, the rest zeros. Opened read
  // only, cfitsio neither writes to nor reallocates it.
  std::vector<std::uint8_t> blocks((size + 2879) / 2880 * 2880, 0);
  std::copy_n(data, size, blocks.begin());
  void* buffer = blocks.data();
  std::size_t bufferSize = blocks.size();
  if (Cfitsio().fits_open_memfile(&raw, "memory", READONLY, &buffer, &bufferSize, 0, nullptr,
                                  &status) != 0)
    throw ECalibration(fmt::format("{} cannot be read as a master: {}", name, FitsReason(status)));
  TFitsHandle file(raw);
  return ReadOpen(file.get(), name, size);
}

void WriteMasterFits(const TMasterFrame& master, const std::string& imageType,
                     const std::string& path) {
  if (!Cfitsio().Problem.empty())
    throw EInOutError("Cannot create the master file (" + Cfitsio().Problem + ")", path);
  TSafeOutput output(path);
  // cfitsio makes its own file: the empty one that claimed the temporary name gives way to it.
  std::remove(output.TempName().c_str());
  fitsfile* raw = nullptr;
  int status = 0;
  Cfitsio().fits_create_diskfile(&raw, output.TempName().c_str(), &status);
  if (status != 0)
    throw EInOutError("Cannot create the master file (" + FitsReason(status) + ")", path);
  {
    TFitsHandle file(raw);
    long sizes[2] = {master.Width, master.Height};
    Cfitsio().fits_create_img(file.get(), FLOAT_IMG, 2, sizes, &status);
    std::string type = imageType;
    std::string order = "TOP-DOWN";
    Cfitsio().fits_write_key(file.get(), TSTRING, "IMAGETYP", type.data(),
                             "combined calibration frame", &status);
    Cfitsio().fits_write_key(file.get(), TSTRING, "ROWORDER", order.data(),
                             "first row is the top row", &status);
    if (master.Mosaic()) {
      std::string pattern = BayerPatternName(master.Pattern);
      Cfitsio().fits_write_key(file.get(), TSTRING, "BAYERPAT", pattern.data(),
                               "top-left cell of mosaic", &status);
    }
    if (master.PreparedFlat) {
      int yes = 1;
      Cfitsio().fits_write_key(file.get(), TLOGICAL, "FLATNORM", &yes,
                               "dark taken away, mean 1 per colour site", &status);
    }
    if (master.Frames > 0) {
      long frames = static_cast<long>(master.Frames);
      Cfitsio().fits_write_key(file.get(), TLONG, "NCOMBINE", &frames, "frames combined", &status);
    }
    long first[2] = {1, 1};
    // cfitsio takes a non-const buffer
    std::vector<float> pixels(master.Pixels.begin(), master.Pixels.end());
    Cfitsio().fits_write_pix(file.get(), TFLOAT, first, static_cast<LONGLONG>(pixels.size()),
                             pixels.data(), &status);
    int closing = status;
    Cfitsio().fits_close_file(file.release(), &closing);
    status = closing;
  }
  if (status != 0)
    throw EInOutError("Cannot write the master file (" + FitsReason(status) + ")", path);
  output.Commit();
}
