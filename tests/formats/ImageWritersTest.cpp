// The image writers (FITS, TIFF, PNG) and the folder they fill, read back by independent readers:
// astropy for FITS, ImageMagick for TIFF and PNG, Siril for how a FITS image stands and what its
// mosaic pattern means. Every sample is compared, at 8 and 16 bits, grey, mosaic and colour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/FitsImageWriter.h"
#include "formats/ImageFolderWriter.h"
#include "formats/PngImageWriter.h"
#include "formats/TiffImageWriter.h"
#include "formats/WriterPeers.h"
#include "platform/Exceptions.h"
#include "support/ImagePeers.h"
#include "support/TempDir.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Ge;
using ::testing::HasSubstr;

namespace {

constexpr std::int64_t NewYear2024 = 638396640000000000;  // 100 ns ticks since 0001-01-01

// An image whose samples differ from their neighbours, with the extremes of the depth in it
// (16-bit values at and above 32768 test BZERO).
struct TTestImage {
  int Width, Height, Planes, SampleBytes;
  bool BlueFirst = false;
  TBayerPattern Pattern = TBayerPattern::None;
  std::vector<std::uint8_t> Bytes;

  TTestImage(int width, int height, int planes, int sampleBytes, bool blueFirst = false,
             TBayerPattern pattern = TBayerPattern::None)
      : Width(width),
        Height(height),
        Planes(planes),
        SampleBytes(sampleBytes),
        BlueFirst(blueFirst),
        Pattern(pattern),
        Bytes(static_cast<std::size_t>(width * height * planes * sampleBytes)) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int p = 0; p < planes; ++p) {
          const std::size_t at = (static_cast<std::size_t>(y) * width + x) * planes + p;
          if (sampleBytes == 1) {
            Bytes[at] = static_cast<std::uint8_t>(Stored(x, y, p));
          } else {
            const auto value = static_cast<std::uint16_t>(Stored(x, y, p));
            std::memcpy(&Bytes[2 * at], &value, 2);
          }
        }
  }
  unsigned Largest() const { return SampleBytes == 1 ? 255 : 65535; }
  // Plane `p` of pixel (x, y) as stored (blue first when BlueFirst).
  unsigned Stored(int x, int y, int p) const {
    if (x == 0 && y == 0) return 0;
    if (x == 1 && y == 0) return Largest();
    // Noise, which no compression shrinks much.
    std::uint32_t v = static_cast<std::uint32_t>(x * 4099 + y * 257 + p * 20011);
    v = (v ^ v >> 13) * 0x5bd1e995u;
    return (v ^ v >> 15) & Largest();
  }
  // The red (0), green (1) or blue (2) sample of pixel (x, y).
  unsigned Sample(int x, int y, int rgb) const {
    return Stored(x, y, Planes == 3 && BlueFirst ? 2 - rgb : rgb);
  }
  TOutputImage View(std::optional<std::int64_t> time = {}) const {
    TOutputImage image;
    image.Width = Width;
    image.Height = Height;
    image.Planes = Planes;
    image.BlueFirst = BlueFirst;
    image.SampleBytes = SampleBytes;
    image.Samples = Bytes.data();
    image.Pattern = Pattern;
    image.Time = time;
    return image;
  }
};

struct TImageCase {
  const char* Name;
  TTestImage Image;
  const char* FitsPattern;  // BAYERPAT: the pattern from the bottom row up; "" for none
};

const TImageCase ImageCases[] = {
    {"grey 8", {7, 6, 1, 1}, ""},
    {"grey 16", {7, 6, 1, 2}, ""},
    {"mosaic RGGB 8, even height", {8, 6, 1, 1, false, TBayerPattern::RGGB}, "GBRG"},
    {"mosaic GRBG 16, even height", {8, 6, 1, 2, false, TBayerPattern::GRBG}, "BGGR"},
    {"mosaic BGGR 16, odd height", {8, 5, 1, 2, false, TBayerPattern::BGGR}, "BGGR"},
    {"colour RGB 8", {7, 6, 3, 1}, ""},
    {"colour BGR 8", {7, 6, 3, 1, true}, ""},
    {"colour BGR 16", {7, 6, 3, 2, true}, ""},
};

// FITS: BITPIX 8 or 16 (BZERO 32768, unsigned), one plane or three (red, green, blue), the bottom
// row first; DATE-OBS and BAYERPAT as given.
TEST(ImageWriters, FitsIsReadByAstropySampleForSample) {
  if (!HaveAstropy()) GTEST_SKIP() << "astropy is not installed";
  TempDir dir;
  for (const TImageCase& c : ImageCases) {
    SCOPED_TRACE(c.Name);
    const TTestImage& t = c.Image;
    const std::string file = dir.File(std::string(c.Name) + ".fits");
    WriteFitsImage(file, t.View(NewYear2024 + 123456789));
    const TPeerImage read = ReadFitsWithAstropy(file);
    ASSERT_TRUE(read.Read) << read.Problem;
    EXPECT_EQ(read.Width, t.Width);
    EXPECT_EQ(read.Height, t.Height);
    EXPECT_EQ(read.Planes, t.Planes);
    EXPECT_EQ(read.Bits, 8 * t.SampleBytes);
    EXPECT_EQ(read.Keys.at("dtype"), t.SampleBytes == 1 ? "uint8" : "uint16");
    EXPECT_EQ(read.Keys.at("NAXIS"), t.Planes == 3 ? "3" : "2");
    EXPECT_EQ(read.Keys.count("BZERO") != 0 ? read.Keys.at("BZERO") : "",
              t.SampleBytes == 2 ? "32768" : "");
    EXPECT_EQ(read.Keys.at("DATE-OBS"), "2024-01-01T00:00:12.345678");
    EXPECT_EQ(read.Keys.at("DATE-OBS parsed"), "2024-01-01T00:00:12.345678");
    EXPECT_EQ(read.Keys.count("BAYERPAT") != 0 ? read.Keys.at("BAYERPAT") : "", c.FitsPattern);
    EXPECT_EQ(read.Keys.count("ROWORDER"), 0u);  // with it, Siril would read BAYERPAT otherwise
    std::vector<unsigned> expected;
    for (int p = 0; p < t.Planes; ++p)
      for (int row = 0; row < t.Height; ++row)
        for (int x = 0; x < t.Width; ++x) expected.push_back(t.Sample(x, t.Height - 1 - row, p));
    EXPECT_EQ(read.Samples, expected);
  }
}

// TIFF and PNG: grey or RGB at the image's depth, the top row first.
TEST(ImageWriters, TiffAndPngAreReadByImageMagickSampleForSample) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  for (const bool tiff : {true, false})
    for (const TImageCase& c : ImageCases) {
      SCOPED_TRACE(std::string(tiff ? "TIFF " : "PNG ") + c.Name);
      const TTestImage& t = c.Image;
      const std::string file = dir.File(std::string(c.Name) + (tiff ? ".tif" : ".png"));
      if (tiff)
        WriteTiffImage(file, t.View());
      else
        WritePngImage(file, t.View());
      const TPeerImage read = ReadWithImageMagick(file);
      ASSERT_TRUE(read.Read) << read.Problem;
      EXPECT_EQ(read.Width, t.Width);
      EXPECT_EQ(read.Height, t.Height);
      EXPECT_EQ(read.Planes, t.Planes);
      EXPECT_EQ(read.Bits, 8 * t.SampleBytes);
      std::vector<unsigned> expected;
      for (int y = 0; y < t.Height; ++y)
        for (int x = 0; x < t.Width; ++x)
          for (int p = 0; p < t.Planes; ++p) expected.push_back(t.Sample(x, y, p));
      EXPECT_EQ(read.Samples, expected);
    }
}

// Siril draws a FITS image with its last row at the top: our top row must come out on top, and
// the pattern named must pick the red photosites when Siril takes a mosaic's red channel.
TEST(ImageWriters, SirilShowsAFitsImageUprightAndReadsItsMosaicsPattern) {
  if (!HaveSiril() || !HaveAstropy() || !HaveImageMagick())
    GTEST_SKIP() << "siril-cli, astropy or ImageMagick is not installed";
  for (const TBayerPattern pattern : {TBayerPattern::RGGB, TBayerPattern::GBRG}) {
    SCOPED_TRACE(BayerPatternName(pattern));
    TempDir dir;
    // Red photosites bright, the others dark but for a mark at the right end of the top row.
    constexpr int Side = 8;
    std::vector<std::uint16_t> samples(Side * Side, 100);
    const std::string name = BayerPatternName(pattern);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x)
        if (name[static_cast<std::size_t>(2 * (y % 2) + x % 2)] == 'R')
          samples[static_cast<std::size_t>(y * Side + x)] = 60000;
    samples[Side - 1] = samples[Side - 1] == 60000 ? 50000 : 5000;
    TOutputImage image;
    image.Width = image.Height = Side;
    image.SampleBytes = 2;
    image.Samples = samples.data();
    image.Pattern = pattern;
    image.Time = NewYear2024;
    WriteFitsImage(dir.File("mosaic.fits"), image);

    const TSirilRun run = RunSiril(dir.Path().string(),
                                   {"setext fits", "load mosaic", "savetif shown", "extract_Ha"});
    ASSERT_TRUE(run.Finished) << run.Output;
    const TPeerImage shown = ReadWithImageMagick(dir.File("shown.tif"));
    ASSERT_TRUE(shown.Read) << shown.Problem;
    EXPECT_EQ(shown.Samples, std::vector<unsigned>(samples.begin(), samples.end()));
    // The red channel: a quarter of the photosites, every one of them bright.
    const TPeerImage red = ReadFitsWithAstropy(dir.File("Ha_mosaic.fits"));
    ASSERT_TRUE(red.Read) << red.Problem;
    ASSERT_EQ(red.Samples.size(), static_cast<std::size_t>(Side * Side / 4));
    EXPECT_THAT(red.Samples, Each(Ge(50000u)));
  }
}

TEST(ImageWriters, FitsDateTimeIsUtcToTheMicrosecond) {
  const struct {
    std::int64_t Ticks;
    const char* Text;
  } cases[] = {
      {NewYear2024, "2024-01-01T00:00:00.000000"},
      {NewYear2024 + 9, "2024-01-01T00:00:00.000000"},  // cut, not rounded
      {NewYear2024 + 123456789, "2024-01-01T00:00:12.345678"},
      {638448479999999999, "2024-02-29T23:59:59.999999"},
      {621355967990000000, "1969-12-31T23:59:59.000000"},
      {1, "0001-01-01T00:00:00.000000"},
      {3155378975999999999, "9999-12-31T23:59:59.999999"},
      {3155378976000000000, ""},  // past the year 9999
      {0, ""},                    // no time recorded
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsDateTime(c.Ticks), c.Text) << c.Ticks;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ImageFolderWriter, NamesTheImagesInTheOrderWrittenAndAppearsOnlyWhenFinished) {
  TempDir dir;
  const std::string folder = dir.File("jup_vorlisk");
  const TTestImage grey(4, 4, 1, 1);
  TImageFolderWriter writer;
  writer.Open(folder, "jup", TImageFormat::Png, 5);
  for (int i = 0; i < 3; ++i) writer.AddImage(grey.View());
  EXPECT_FALSE(std::filesystem::exists(folder));
  writer.Finish();
  EXPECT_THAT(Names(dir.Path()), ElementsAre("jup_vorlisk"));
  EXPECT_THAT(Names(folder), ElementsAre("jup_00001.png", "jup_00002.png", "jup_00003.png"));
  EXPECT_EQ(ImageFileName("jup", 123456, 5, TImageFormat::Fits), "jup_123456.fits");
  EXPECT_EQ(ImageFileName("jup", 7, 6, TImageFormat::Tiff), "jup_000007.tif");
}

// A failure in any of the libraries (here a disk that fills up inside the second image) is
// reported with the final name of the file, and leaves nothing behind, not even the temporary
// folder.
TEST(ImageFolderWriter, AFailedImageLeavesNothingBehind) {
  const TTestImage colour(64, 64, 3, 2);  // 24 KiB of samples
  for (const TImageFormat format : {TImageFormat::Fits, TImageFormat::Tiff, TImageFormat::Png}) {
    TempDir dir;
    const std::string folder = dir.File("jup_vorlisk");
    TImageFolderWriter writer;
    writer.Open(folder, "jup", format, 5);
    SCOPED_TRACE(static_cast<int>(format));
    try {
      const writer_test::FileSizeCap cap(16 << 10);
      writer.AddImage(colour.View());
      ADD_FAILURE() << "a 24 KiB image was written where a file may hold 16 KiB";
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.what(), HasSubstr(folder + "/jup_00001."));
    }
    EXPECT_THAT(Names(dir.Path()), ElementsAre());
    EXPECT_THROW(writer.Finish(), EInOutError);
    EXPECT_THAT(Names(dir.Path()), ElementsAre());
  }
}

TEST(ImageFolderWriter, RefusesAnImageTheFormatsCannotHold) {
  TempDir dir;
  TTestImage twoPlanes(4, 4, 2, 1);
  TImageFolderWriter writer;
  writer.Open(dir.File("jup_vorlisk"), "jup", TImageFormat::Tiff, 5);
  try {
    writer.AddImage(twoPlanes.View());
    FAIL() << "two samples a pixel were taken";
  } catch (const EInOutError& e) {
    EXPECT_THAT(e.what(), HasSubstr("2 samples a pixel"));
  }
  EXPECT_THAT(Names(dir.Path()), ElementsAre());
}

}  // namespace
