#include "formats/FitsImage.h"
#include "formats/CfitsioLibrary.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

static_assert(std::endian::native == std::endian::little, "samples are handed over little-endian");

namespace {

// The header of most FITS frames fits in a few 2880-byte blocks: a header is first read from
// this much of the file, and from all of it only when that is not enough.
constexpr std::size_t kHeaderGuessBytes = 16 * 2880;

std::string FitsProblem(int status) {
  char text[FLEN_STATUS] = {};
  Cfitsio().fits_get_errstatus(status, text);
  return fmt::format("FITS: {} (cfitsio status {})", text, status);
}

struct TFitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    Cfitsio().fits_close_file(file, &status);
  }
};

// The bytes of a FITS file in memory, and cfitsio's view of them: cfitsio keeps the addresses of
// the buffer's pointer and size, so they live here beside it.
class TMemoryFits {
 public:
  // Reads the first `count` bytes of `source`, with zeros after them up to a whole 2880-byte
  // block: cfitsio's memory driver copies whole blocks and would read past the end of a buffer
  // that stops within one. (Not cleared first: the file's bytes are read over it at once.)
  TMemoryFits(ByteSource& source, std::uint64_t count) {
    const auto padded = static_cast<std::size_t>((count + 2879) / 2880 * 2880);
    FBytes.reset(new std::uint8_t[std::max<std::size_t>(padded, 2880)]);
    const std::size_t arrived = source.ReadAt(0, FBytes.get(), static_cast<std::size_t>(count));
    FSize = (arrived + 2879) / 2880 * 2880;
    std::fill(FBytes.get() + arrived, FBytes.get() + FSize, std::uint8_t{0});
  }
  // Empty text, or why the bytes hold no FITS image that can be read.
  std::string Open() {
    if (!Cfitsio().Problem.empty()) return Cfitsio().Problem;
    FData = FBytes.get();
    int status = 0;
    fitsfile* file = nullptr;
    Cfitsio().fits_open_memfile(&file, "frame.fits", READONLY, &FData, &FSize, 0, nullptr, &status);
    if (status != 0) return FitsProblem(status);
    FFile.reset(file);
    return {};
  }
  fitsfile* File() const { return FFile.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> FBytes;
  void* FData = nullptr;
  std::size_t FSize = 0;
  std::unique_ptr<fitsfile, TFitsCloser> FFile;
};

// A string keyword, or "" when the header has none.
std::string StringKey(fitsfile* file, const char* name) {
  char value[FLEN_VALUE] = {};
  int status = 0;
  if (Cfitsio().fits_read_key(file, TSTRING, name, value, nullptr, &status) != 0) return {};
  std::string text(value);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// An integer keyword, or 0 when the header has none. Its text is read raw and converted here:
// cfitsio's own conversion overruns a buffer on a long value that is no number.
long IntKey(fitsfile* file, const char* name) {
  char value[FLEN_VALUE] = {};
  int status = 0;
  if (Cfitsio().fits_read_keyword(file, name, value, nullptr, &status) != 0) return 0;
  const char* first = value;
  while (*first == ' ') ++first;
  long number = 0;
  const char* last = first + std::strlen(first);
  const auto [end, failure] = std::from_chars(first, last, number);
  return failure == std::errc() ? number : 0;
}

// Where the pixels are, how they are stored and what the header says of them. The file is left
// at the HDU that holds the image.
struct THeader {
  TImageInfo Info;
  bool BottomUp = true;  // FITS row 1 is the bottom row
  int DataType = 0;      // what cfitsio reads the samples as: TBYTE, TUSHORT or TDOUBLE
  int Bitpix = 0;        // as stored
};

std::string ReadHeader(fitsfile* file, THeader& header) {
  int status = 0;
  int bitpix = 0, naxis = 0;
  long axes[9] = {};
  Cfitsio().fits_get_img_param(file, 9, &bitpix, &naxis, axes, &status);
  // An empty primary HDU with the image in an extension (as tile-compressed files are).
  if (status == 0 && naxis == 0) {
    int type = 0;
    if (Cfitsio().fits_movrel_hdu(file, 1, &type, &status) == 0 && type == IMAGE_HDU)
      Cfitsio().fits_get_img_param(file, 9, &bitpix, &naxis, axes, &status);
    else
      return "the FITS file holds no image";
  }
  if (status != 0) return FitsProblem(status);
  int equivalent = bitpix;
  Cfitsio().fits_get_img_equivtype(file, &equivalent, &status);
  if (status != 0) return FitsProblem(status);
  if (naxis < 2) return fmt::format("a FITS image needs two axes; this one has {}", naxis);
  if (naxis > 9) return fmt::format("a FITS image of {} axes cannot be read", naxis);
  long planes = 1;
  for (int axis = 2; axis < naxis; ++axis) {
    if (axes[axis] == 1) continue;
    if (axis == 2 && axes[axis] == 3) {
      planes = 3;
      continue;
    }
    return fmt::format(
        "a FITS cube of {} planes cannot be read (only single images and three colour planes)",
        axes[axis]);
  }
  TImageInfo& info = header.Info;
  header.Bitpix = bitpix;
  info.Kind = TImageKind::Fits;
  info.Planes = static_cast<int>(planes);
  switch (equivalent) {
    case BYTE_IMG:
      info.StoredBits = 8;
      header.DataType = TBYTE;
      break;
    case USHORT_IMG:
    case SHORT_IMG:  // signed: negative samples are clipped to 0
      info.StoredBits = 16;
      header.DataType = TUSHORT;
      break;
    case FLOAT_IMG:
    case DOUBLE_IMG:
      info.StoredBits = equivalent;
      header.DataType = TDOUBLE;
      break;
    case SBYTE_IMG:
    case LONG_IMG:
    case ULONG_IMG:
    case LONGLONG_IMG:
    case ULONGLONG_IMG:
      info.StoredBits = equivalent == LONGLONG_IMG || equivalent == ULONGLONG_IMG ? 64 : 32;
      header.DataType = TDOUBLE;
      break;
    default:
      return fmt::format("FITS samples of BITPIX {} cannot be read", bitpix);
  }
  if (std::string problem = CheckImageSize(axes[0], axes[1], info.Planes, info.SampleBytes());
      !problem.empty())
    return problem;
  info.Width = static_cast<int>(axes[0]);
  info.Height = static_cast<int>(axes[1]);

  std::string rowOrder = StringKey(file, "ROWORDER");
  std::transform(rowOrder.begin(), rowOrder.end(), rowOrder.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  header.BottomUp = rowOrder != "TOP-DOWN";
  if (info.Planes == 1) {
    std::string pattern = StringKey(file, "BAYERPAT");
    if (pattern.empty()) pattern = StringKey(file, "COLORTYP");
    if (const auto parsed = ParseBayerPattern(pattern)) {
      TBayerPattern p = *parsed;
      // The pattern starts at the offsets given: an odd one moves it by a column or a row.
      if (IntKey(file, "XBAYROFF") % 2 != 0) p = ColumnsSwapped(p);
      if (IntKey(file, "YBAYROFF") % 2 != 0) p = RowsSwapped(p);
      // Shown bottom up, the top row is FITS row NAXIS2, of row 1's colours only when odd.
      if (header.BottomUp && info.Height % 2 == 0) p = RowsSwapped(p);
      info.Pattern = p;
    }
  }
  std::string date = StringKey(file, "DATE-OBS");
  if (!date.empty() && date.find('T') == std::string::npos) {
    // The older form: the date alone, and the time in TIME-OBS.
    if (const std::string time = StringKey(file, "TIME-OBS"); !time.empty()) date += "T" + time;
  }
  info.TimeUtc = FitsDateTicks(date);
  info.Texts.Observer = StringKey(file, "OBSERVER");
  info.Texts.Instrument = StringKey(file, "INSTRUME");
  info.Texts.Telescope = StringKey(file, "TELESCOP");
  info.Texts.DateTimeUtc = info.TimeUtc;
  info.Texts.DateTime = info.TimeUtc;  // the local time is not recorded
  return {};
}

// Days from 0001-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromFirstYear(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t daysFrom1970 = era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
  return daysFrom1970 + 719162;  // 0001-01-01 lies 719162 days before 1970-01-01
}

}  // namespace

std::int64_t FitsDateTicks(const std::string& text) {
  if (text.empty()) return 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, status = 0;
  double second = 0;
  std::string copy = text;
  if (Cfitsio().fits_str2time(copy.data(), &year, &month, &day, &hour, &minute, &second, &status) !=
      0)
    return 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
      !(second >= 0 && second < 61))
    return 0;
  const std::int64_t days = DaysFromFirstYear(year, month, day);
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60;
  return seconds * 10'000'000 + std::llround(second * 1e7);
}

bool ProbeFitsImage(ByteSource& source, TImageInfo& info, std::string& error) {
  const std::uint64_t size = source.Size();
  for (std::uint64_t guess = std::min<std::uint64_t>(size, kHeaderGuessBytes);; guess = size) {
    TMemoryFits fits(source, guess);
    THeader header;
    error = fits.Open();
    if (error.empty()) error = ReadHeader(fits.File(), header);
    if (error.empty()) {
      info = header.Info;
      return true;
    }
    if (guess >= size) return false;
  }
}

bool DecodeFitsImage(ByteSource& source, const TDeepScale& scale, TImage& image,
                     std::string& error) {
  // Beyond the largest image allowed and a generous header, the file is not one frame.
  const std::uint64_t size = source.Size();
  if (size > kImageMaxBytes * 4 + (std::uint64_t{1} << 20)) {
    error = "the FITS file is too large for one frame";
    return false;
  }
  TMemoryFits fits(source, size);
  THeader header;
  error = fits.Open();
  if (error.empty()) error = ReadHeader(fits.File(), header);
  if (!error.empty()) return false;
  TImageInfo& info = header.Info;
  // cfitsio reads a last block cut short as zeros: a frame whose samples are not all in the file
  // is refused here instead.
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  Cfitsio().fits_get_hduaddrll(fits.File(), &headStart, &dataStart, &dataEnd, &status);
  int compressed = Cfitsio().fits_is_compressed_image(fits.File(), &status);
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(info.Width) *
                                  static_cast<std::uint64_t>(info.Height) *
                                  static_cast<std::uint64_t>(info.Planes) *
                                  static_cast<std::uint64_t>(std::abs(header.Bitpix) / 8);
  if (status == 0 && !compressed && static_cast<std::uint64_t>(dataStart) + dataBytes > size) {
    error = "the FITS file is cut short: its samples are not all there";
    return false;
  }
  if (status == 0 && compressed && dataBytes > kDeflateMostRatio * size) {
    error = "the compressed FITS image claims more samples than its data can hold";
    return false;
  }
  status = 0;
  const auto width = static_cast<std::size_t>(info.Width);
  const auto height = static_cast<std::size_t>(info.Height);
  const auto planes = static_cast<std::size_t>(info.Planes);
  const std::size_t plane = width * height;
  const std::size_t count = plane * planes;
  int anyNull = 0;
  image.Info = info;
  image.Largest = 0;
  if (planes == 1 && header.DataType != TDOUBLE) {
    // One plane of 8 or 16-bit samples (what capture programs write): each FITS row is read
    // straight into its place in the picture.
    image.Pixels.resize(static_cast<std::size_t>(info.FrameBytes()));
    const auto rowBytes = static_cast<std::size_t>(info.RowBytes());
    for (std::size_t row = 0; row < height; ++row) {
      const std::size_t stored = header.BottomUp ? height - 1 - row : row;
      Cfitsio().fits_read_img(fits.File(), header.DataType,
                              static_cast<LONGLONG>(stored * width + 1),
                              static_cast<LONGLONG>(width), nullptr,
                              image.Pixels.data() + row * rowBytes, &anyNull, &status);
      // Samples out of the range read into (negative ones) arrive clipped, with this status.
      if (status == NUM_OVERFLOW) status = 0;
      if (status != 0) {
        error = FitsProblem(status);
        return false;
      }
    }
    return true;
  }
  // The samples as FITS stores them: plane after plane, FITS row 1 first.
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> words;
  std::vector<double> reals;
  if (header.DataType == TBYTE) {
    bytes.resize(count);
    Cfitsio().fits_read_img(fits.File(), TBYTE, 1, static_cast<LONGLONG>(count), nullptr,
                            bytes.data(), &anyNull, &status);
  } else if (header.DataType == TUSHORT) {
    words.resize(count);
    Cfitsio().fits_read_img(fits.File(), TUSHORT, 1, static_cast<LONGLONG>(count), nullptr,
                            words.data(), &anyNull, &status);
  } else {
    reals.resize(count);
    // Undefined samples (NaN) stay NaN here and become 0 below.
    Cfitsio().fits_read_img(fits.File(), TDOUBLE, 1, static_cast<LONGLONG>(count), nullptr,
                            reals.data(), &anyNull, &status);
  }
  // Samples out of the range read into (negative ones) arrive clipped, with this status.
  if (status == NUM_OVERFLOW) status = 0;
  if (status != 0) {
    error = FitsProblem(status);
    return false;
  }
  image.Pixels.resize(static_cast<std::size_t>(info.FrameBytes()));
  std::uint8_t* out = image.Pixels.data();
  const std::size_t sampleBytes = static_cast<std::size_t>(info.SampleBytes());
  if (header.DataType == TDOUBLE) {
    double largest = 0;
    for (const double v : reals)
      if (v > largest && std::isfinite(v)) largest = v;
    image.Largest = largest;
  }
  for (std::size_t row = 0; row < height; ++row) {
    const std::size_t stored = header.BottomUp ? height - 1 - row : row;
    std::uint8_t* line = out + row * width * planes * sampleBytes;
    for (std::size_t p = 0; p < planes; ++p) {
      const std::size_t from = p * plane + stored * width;
      if (header.DataType == TBYTE) {
        for (std::size_t x = 0; x < width; ++x) line[x * planes + p] = bytes[from + x];
      } else {
        for (std::size_t x = 0; x < width; ++x) {
          std::uint16_t sample = 0;
          if (header.DataType == TUSHORT) {
            sample = words[from + x];
          } else {
            const double scaled = std::round(reals[from + x] * scale.Factor);
            sample = static_cast<std::uint16_t>(!(scaled > 0)     ? 0
                                                : scaled >= 65535 ? 65535
                                                                  : scaled);
          }
          std::memcpy(line + (x * planes + p) * 2, &sample, 2);
        }
      }
    }
  }
  return true;
}
