// Image folders from small hand-made fixtures: the order of the frames, which folders are refused
// and why, damaged images as unreadable frames, and what FITS data becomes (scale, NaN, negative
// samples, row order, dates).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/FitsImage.h"
#include "formats/ImageFolder.h"
#include "formats/NaturalOrder.h"
#include "formats/VideoFile.h"
#include "support/ImageBuilders.h"
#include "support/TempDir.h"

namespace {

TEST(NaturalOrder, NumbersCompareByValue) {
  struct TCase {
    const char* Before;
    const char* After;
  };
  const TCase cases[] = {
      {"f2.fits", "f10.fits"},
      {"f9", "f10"},
      {"f01", "f1"},  // a tie by value: the bytes decide
      {"f007.png", "f8.png"},
      {"a", "B"},  // letters without regard to case
      {"A", "a"},
      {"frame", "frame1"},
      {"img_2_1", "img_2_10"},
      {"img_2_10", "img_10_1"},
      {"cap99999999999999999999", "cap100000000000000000000"},  // past 64 bits
      {"x.fits", "x1.fits"},
  };
  for (const TCase& c : cases) {
    EXPECT_TRUE(NaturalLess(c.Before, c.After)) << c.Before << " < " << c.After;
    EXPECT_FALSE(NaturalLess(c.After, c.Before)) << c.After << " > " << c.Before;
  }
  EXPECT_FALSE(NaturalLess("f10", "f10"));
}

TEST(FitsImage, DeepSamplesTakeOneScaleFromTheFirstFrame) {
  struct TCase {
    double Largest;
    bool Floating;
    double Factor;
  };
  const TCase cases[] = {
      {1.0, true, 65535},      // floats of 0..1 as image programs store them
      {0.25, true, 65535},     // a dim first frame keeps the 0..1 scale
      {4000.0, true, 1},       // floats that hold counts fit as they are
      {65535.0, false, 1},     // 16-bit data in 32-bit integers
      {131070.0, false, 0.5},  // deeper data squeezed to 16 bits
      {0.0, false, 1},         // all dark: nothing to scale by
      {NAN, true, 1},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(DeepScaleFor(c.Largest, c.Floating).Factor, c.Factor)
        << c.Largest << (c.Floating ? " float" : " integer");
}

TEST(FitsImage, DatesAreUtcTicks) {
  struct TCase {
    const char* Text;
    std::int64_t Ticks;
  };
  const std::int64_t day = 864'000'000'000;
  const TCase cases[] = {
      {"0001-01-01T00:00:00", 0},  // the epoch itself cannot be told from no time
      {"0001-01-02", day},
      {"2000-03-01T00:00:00", 730179 * day},  // past a leap day of a year divisible by 400
      {"2024-03-01T22:10:00.25", 738945 * day + (22 * 3600 + 600) * 10'000'000LL + 2'500'000},
      {"not a date", 0},
      {"", 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(FitsDateTicks(c.Text), c.Ticks) << c.Text;
}

std::vector<std::uint16_t> Ramp(int count, int start) {
  std::vector<std::uint16_t> samples(count);
  for (int k = 0; k < count; ++k) samples[k] = static_cast<std::uint16_t>(start + 1000 * k);
  return samples;
}

// A FITS file's samples as the folder hands them over (2-byte samples little-endian).
std::vector<int> FolderSamples(TImageFolder& folder, int frame) {
  const TVideoLayout& layout = folder.Layout();
  std::vector<std::uint8_t> bytes(layout.BytesNeeded);
  EXPECT_TRUE(folder.ReadFrameBytes(frame, 0, bytes.size(), bytes.data()));
  std::vector<int> samples;
  for (std::size_t k = 0; k < bytes.size(); k += layout.Samples.SampleBytes)
    samples.push_back(layout.Samples.SampleBytes == 1 ? bytes[k] : bytes[k] | bytes[k + 1] << 8);
  return samples;
}

TEST(ImageFolder, FramesInNaturalOrderOtherFilesPassedOver) {
  TempDir dir;
  for (const int n : {10, 2, 1})
    WriteAllBytes(dir.File("f" + std::to_string(n) + ".fits"), Fits16(2, 2, Ramp(4, n)));
  WriteAllBytes(dir.File("notes.txt"), {'h', 'i'});
  WriteAllBytes(dir.File("empty"), {});
  std::filesystem::create_directory(dir.File("sub"));
  TImageFolder folder;
  ASSERT_TRUE(folder.Open(dir.Path().string())) << folder.LastError();
  ASSERT_EQ(folder.FrameCount(), 3u);
  EXPECT_EQ(std::filesystem::path(folder.FramePath(0)).filename(), "f1.fits");
  EXPECT_EQ(std::filesystem::path(folder.FramePath(2)).filename(), "f10.fits");
  // FITS row 1 is the bottom row: shown first is row 2.
  EXPECT_EQ(FolderSamples(folder, 1), (std::vector<int>{2002, 3002, 2, 1002}));
  EXPECT_TRUE(folder.Times().empty());
}

TEST(ImageFolder, RefusesFoldersThatAreNotOneCapture) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, TImageBytes>> Files;
    const char* Problem;  // a part of LastError
  };
  const TImageBytes grey = Fits16(4, 2, Ramp(8, 0));
  const TCase cases[] = {
      {"empty", {}, "the folder holds no FITS, TIFF or PNG images"},
      {"no images", {{"a.txt", {'x'}}, {"b.jpg", {0xff, 0xd8, 0xff}}}, "holds no FITS, TIFF"},
      {"sizes differ",
       {{"f1.fits", grey},
        {"f2.fits", grey},
        {"f3.fits", Fits16(2, 2, Ramp(4, 0))},
        {"f4.fits", Fits16(2, 2, Ramp(4, 0))}},
       "f3.fits is a 16-bit grey FITS image of 2 × 2, unlike f1.fits (a 16-bit grey FITS image "
       "of 4 × 2)"},
      {"kinds differ",
       {{"a1.fits", grey}, {"a2.tif", Tiff(4, 2, 16, Ramp(8, 0))}},
       "a2.tif is a 16-bit grey TIFF image of 4 × 2, unlike a1.fits"},
      {"depths differ",
       {{"a1.tif", Tiff(4, 2, 16, Ramp(8, 0))}, {"a2.tif", Tiff(4, 2, 8, Ramp(8, 0))}},
       "a2.tif is a 8-bit grey TIFF image"},
      {"mosaic and grey",
       {{"a1.fits", grey}, {"a2.fits", Fits16(4, 2, Ramp(8, 0), {"BAYERPAT= 'RGGB'"})}},
       "a2.fits is a 16-bit GBRG FITS image"},
      {"none readable",
       {{"c.fits", BuildFits({16, {4, 2, 5}, {}, TImageBytes(80)})}},
       "none of the folder's 1 images can be read (c.fits: a FITS cube of 5 planes cannot be "
       "read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    for (const auto& [name, bytes] : c.Files) WriteAllBytes(dir.File(name), bytes);
    TVideoFile video;
    EXPECT_FALSE(video.Open(dir.Path().string()));
    EXPECT_NE(video.LastError().find(c.Problem), std::string::npos) << video.LastError();
  }
}

TEST(ImageFolder, ADamagedImageIsOneUnreadableFrame) {
  TempDir dir;
  const TImageBytes good = Fits16(4, 2, Ramp(8, 0), {"DATE-OBS= '2024-03-01T22:10:00'"});
  TImageBytes cut = good;
  cut.resize(2880 + 4);  // the header whole, the samples cut short
  TImageBytes noHeader = good;
  noHeader.resize(200);
  WriteAllBytes(dir.File("f1.fits"), good);
  WriteAllBytes(dir.File("f2.fits"), cut);
  WriteAllBytes(dir.File("f3.fits"), noHeader);
  WriteAllBytes(dir.File("f4.fits"), good);
  TVideoFile video;
  ASSERT_TRUE(video.Open(dir.Path().string())) << video.LastError();
  ASSERT_EQ(video.FrameCount(), 4u);
  for (const int frame : {1, 2}) {
    EXPECT_FALSE(video.FrameReadable(frame)) << frame;
    EXPECT_FALSE(video.CheckFrame(frame));
    EXPECT_EQ(video.LastError().rfind("f" + std::to_string(frame + 1) + ".fits: ", 0), 0u)
        << video.LastError();
  }
  EXPECT_TRUE(video.CheckFrame(3)) << video.LastError();
  TBitmap bitmap;
  EXPECT_TRUE(video.GetFrame(0, bitmap));
  // The frames whose header can be read all have a time: the capture keeps them.
  EXPECT_EQ(video.Times().size(), 4u);
}

TEST(ImageFolder, FitsSamplesOutOfRange) {
  TempDir dir;
  // Floats of 0..1 with NaN (undefined) and a negative sample: the first frame sets the scale.
  TFitsFixture floats{-32, {2, 2}, {}, FloatBytes({0.5f, NAN, -0.25f, 1.0f})};
  WriteAllBytes(dir.File("a1.fits"), BuildFits(floats));
  floats.Data = FloatBytes({2.0f, 0.0f, 0.0f, 0.0f});  // brighter than the first: clipped
  WriteAllBytes(dir.File("a2.fits"), BuildFits(floats));
  TImageFolder folder;
  ASSERT_TRUE(folder.Open(dir.Path().string())) << folder.LastError();
  EXPECT_EQ(folder.Layout().Samples.SampleBytes, 2);
  // Shown top row first: FITS row 2 (-0.25, 1.0), then row 1 (0.5, NaN).
  EXPECT_EQ(FolderSamples(folder, 0), (std::vector<int>{0, 65535, 32768, 0}));
  EXPECT_EQ(FolderSamples(folder, 1), (std::vector<int>{0, 0, 65535, 0}));

  // Signed 16-bit samples without BZERO: the negative ones clipped to 0; TOP-DOWN rows as stored.
  TempDir signedDir;
  TFitsFixture shorts{16, {2, 1}, {"ROWORDER= 'TOP-DOWN'"}, {0xff, 0x38, 0x01, 0x00}};
  WriteAllBytes(signedDir.File("s.fits"), BuildFits(shorts));
  ASSERT_TRUE(folder.Open(signedDir.Path().string())) << folder.LastError();
  EXPECT_EQ(FolderSamples(folder, 0), (std::vector<int>{0, 256}));
}

}  // namespace

namespace {

// Inputs the fuzzers found: each is refused or read, within the bytes it has (the sanitizer build
// tells), and in no time.
TEST(ImageReaders, FuzzFindingsAreRefusedCleanly) {
  const std::filesystem::path folder =
      std::filesystem::path(VORLISK_TEST_DATA_DIR) / "image-regressions";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<std::uint8_t> bytes = ReadAllBytes(entry.path().string());
    const TImageKind kind = ImageKindOf(bytes.data(), bytes.size());
    ASSERT_NE(kind, TImageKind::None);
    MemoryByteSource source(bytes.data(), bytes.size());
    TImageInfo info;
    TImage image;
    std::string error;
    const bool probed = ProbeFor(kind)(source, info, error);
    const bool decoded = DecoderFor(kind)(source, TDeepScale{}, image, error);
    EXPECT_TRUE(probed || !decoded);
    if (decoded) {
      EXPECT_EQ(image.Pixels.size(), image.Info.FrameBytes());
    }
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
