/*
 * Writes one picture as a FITS file through cfitsio: the image header, the optional time and
 * colour filter, then the samples plane by plane. Pictures arrive top row first with colours
 * interleaved, while the file gets separate planes with the bottom row first, so the filter's name
 * is converted to match. Failures reach the caller as EInOutError.
 */
#include "formats/FitsImageWriter.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "formats/CfitsioLibrary.h"
#include "platform/Exceptions.h"

namespace {

// Ticks are 100 ns long.
constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr std::int64_t TicksPerDay = 86'400 * TicksPerSecond;
// The last tick of 9999-12-31.
constexpr std::int64_t LastTick = 3'155'378'975'999'999'999;

// cfitsio's short text for a status code.
std::string FitsReason(int status) {
  char text[FLEN_STATUS] = {};
  Cfitsio().fits_get_errstatus(status, text);
  return fmt::format("{} (cfitsio status {})", text, status);
}

// The samples of plane `plane` (red, green, blue order) of `image`, bottom row first.
template <typename TSample>
std::vector<TSample> PlaneBottomUp(const TOutputImage& image, int plane) {
  const auto* samples = static_cast<const TSample*>(image.Samples);
  // Planes are asked for in red, green, blue order; with blue stored first, red (plane 0) is at
  // index 2 of each pixel.
  const int stored = image.Planes == 3 && image.BlueFirst ? 2 - plane : plane;
  const auto width = static_cast<std::size_t>(image.Width);
  const auto planes = static_cast<std::size_t>(image.Planes);
  std::vector<TSample> out(width * static_cast<std::size_t>(image.Height));
  TSample* to = out.data();
  for (int row = image.Height - 1; row >= 0; --row) {
    const TSample* from = samples + static_cast<std::size_t>(row) * width * planes;
    for (std::size_t x = 0; x < width; ++x) *to++ = from[x * planes + stored];
  }
  return out;
}

}  // namespace

TBayerPattern BottomUpPattern(TBayerPattern topLeft, int height) {
  // With an odd height the bottom row has the top row's colours. With 4 rows of RGGB the bottom
  // row is G B and the one above it R G, which reads GBRG.
  return height % 2 != 0 ? topLeft : RowsSwapped(topLeft);
}

std::string FitsDateTime(std::int64_t ticks) {
  // Zero counts as no time; the empty text makes WriteFitsImage leave DATE-OBS out.
  if (ticks <= 0 || ticks > LastTick) return {};
  using namespace std::chrono;
  const std::int64_t day = ticks / TicksPerDay;
  const std::int64_t inDay = ticks % TicksPerDay;
  // Day 0 is 0001-01-01, so the whole days are added straight to that date.
  const year_month_day date{sys_days{year{1} / January / 1} + days{day}};
  const std::int64_t second = inDay / TicksPerSecond;
  // The fraction is cut, not rounded, to microseconds: 1,234,567 ticks within a second print as
  // .123456.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     second / 3600, second / 60 % 60, second % 60, inDay % TicksPerSecond / 10);
}

void WriteFitsImage(const std::string& fileName, const TOutputImage& image) {
  if (!Cfitsio().Problem.empty())
    throw EInOutError("Cannot create the FITS file: " + Cfitsio().Problem, fileName);
  int status = 0;
  fitsfile* file = nullptr;
  // The disk-file form takes the name as it is: no part of it is read as cfitsio's filters.
  std::vector<char> name(fileName.begin(), fileName.end());
  name.push_back('\0');
  Cfitsio().fits_create_diskfile(&file, name.data(), &status);
  if (status != 0)
    throw EInOutError("Cannot create the FITS file: " + FitsReason(status), fileName);

  const bool deep = image.SampleBytes == 2;
  long axes[3] = {image.Width, image.Height, 3};
  // The third axis is ignored when two are asked for. USHORT_IMG has cfitsio store signed 16-bit
  // samples with an offset of 32768. A failure here needs no check of its own: cfitsio calls given
  // a non-zero status do nothing, and the plane loop does not start.
  Cfitsio().fits_create_img(file, deep ? USHORT_IMG : BYTE_IMG, image.Planes == 3 ? 3 : 2, axes,
                            &status);
  if (image.Time) {
    std::string date = FitsDateTime(*image.Time);
    char comment[] = "UTC, when the frame was taken";
    if (!date.empty())
      Cfitsio().fits_write_key(file, TSTRING, "DATE-OBS", date.data(), comment, &status);
  }
  if (image.Pattern != TBayerPattern::None) {
    std::string pattern = BayerPatternName(BottomUpPattern(image.Pattern, image.Height));
    char comment[] = "colour filter from the first pixel on";
    Cfitsio().fits_write_key(file, TSTRING, "BAYERPAT", pattern.data(), comment, &status);
  }
  // Widened before multiplying, so that the product is not formed in int.
  const auto planeSize = static_cast<LONGLONG>(image.Width) * image.Height;
  for (int plane = 0; plane < image.Planes && status == 0; ++plane) {
    // cfitsio counts samples from 1 across all planes: at 100 × 50 they start at 1, 5001 and
    // 10001.
    const LONGLONG first = 1 + plane * planeSize;
    if (deep) {
      std::vector<std::uint16_t> samples = PlaneBottomUp<std::uint16_t>(image, plane);
      Cfitsio().fits_write_img(file, TUSHORT, first, planeSize, samples.data(), &status);
    } else {
      std::vector<std::uint8_t> samples = PlaneBottomUp<std::uint8_t>(image, plane);
      Cfitsio().fits_write_img(file, TBYTE, first, planeSize, samples.data(), &status);
    }
  }
  // Closed whatever happened: closing writes the last blocks and lets the handle go.
  int closeStatus = 0;
  // A status of its own keeps a failed close from replacing the first error.
  Cfitsio().fits_close_file(file, &closeStatus);
  if (status == 0) status = closeStatus;
  if (status != 0) throw EInOutError("Cannot write the FITS file: " + FitsReason(status), fileName);
}
