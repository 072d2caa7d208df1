// Masters as 32-bit float FITS: what --save-masters writes reads back as it was, astropy reads it
// with its mosaic and row order, and damaged or unsuitable FITS files are refused with a reason
// (never a crash, nor an allocation a header asks for).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "calibration/CalibrationError.h"
#include "calibration/MasterFits.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

TMasterFrame SmallMosaicFlat() {
  TMasterFrame m;
  m.Width = 5;
  m.Height = 3;
  m.Pattern = TBayerPattern::GRBG;
  m.PreparedFlat = true;
  m.Frames = 12;
  m.Source = "flats.ser";
  // Steps of 1/64 are exact in binary, so the tests can compare with plain equality. The values
  // run from 0.75 to 0.75 + 14/64 = 0.96875 without a repeat, so a shifted or swapped pixel shows.
  for (int p = 0; p < 15; ++p) m.Pixels.push_back(0.75f + p / 64.0f);
  return m;
}

TEST(MasterFits, ASavedMasterReadsBackAsItWasWrittenAndAstropyReadsItToo) {
  TempDir dir;
  const std::string path = dir.File("master-flat.fits");
  const TMasterFrame written = SmallMosaicFlat();
  WriteMasterFits(written, "Master Flat", path);
  EXPECT_TRUE(LooksLikeFits(path));
  const TMasterFrame read = ReadMasterFits(path);
  EXPECT_EQ(read.Width, 5);
  EXPECT_EQ(read.Height, 3);
  EXPECT_EQ(read.Pattern, TBayerPattern::GRBG);
  EXPECT_TRUE(read.PreparedFlat);
  EXPECT_EQ(read.Pixels, written.Pixels);
  // The source is the file just read, not the "flats.ser" the master was built with.
  EXPECT_EQ(read.Source, path);
  // Only the final file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  // The C++ checks are done by now, so a machine without Python or astropy skips only the
  // cross-check.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  // The script exits with 77 only when astropy cannot be imported. That code is looked at before
  // the assertion on 0, so a missing package skips the test while other script errors fail it.
  const ProcessResult r = RunProcess({"/usr/bin/python3", "-c",
                                      "import sys\n"
                                      "try:\n"
                                      "    from astropy.io import fits\n"
                                      "except ImportError:\n"
                                      "    sys.exit(77)\n"
                                      "with fits.open(sys.argv[1]) as f:\n"
                                      "    h, d = f[0].header, f[0].data\n"
                                      "    print(h['BITPIX'], d.shape, h['BAYERPAT'], "
                                      "h['ROWORDER'], h['IMAGETYP'], h['NCOMBINE'])\n"
                                      "    print(repr(float(d[0][0])), repr(float(d[2][4])))\n",
                                      path});
  if (r.ExitCode == 77) GTEST_SKIP() << "no astropy";
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // The array's shape is given as rows, then columns, hence (3, 5). The two values are the first
  // pixel and the last, d[2][4], which is p = 14.
  EXPECT_EQ(r.Stdout, "-32 (3, 5) GRBG TOP-DOWN Master Flat 12\n0.75 0.96875\n");
}

TEST(MasterFits, BottomUpRowsAreTurnedTopFirst) {
  TempDir dir;
  const std::string path = dir.File("bottom-up.fits");
  WriteMasterFits(SmallMosaicFlat(), "Master Flat", path);
  std::vector<std::uint8_t> bytes = ReadAllBytes(path);
  // Both texts are 11 characters long, the first thanks to its trailing space. The overwrite
  // therefore keeps the card at 80 characters and moves nothing after it.
  const std::string from = "'TOP-DOWN' ", to = "'BOTTOM-UP'";
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  // Must stop the test here, because the copy below would otherwise write past the end of the
  // buffer.
  ASSERT_NE(at, bytes.end());
  std::copy(to.begin(), to.end(), at);
  const TMasterFrame read = ReadMasterFitsBytes(bytes.data(), bytes.size(), "bottom-up.fits");
  const TMasterFrame written = SmallMosaicFlat();
  // Only the order of rows may change: row 0 as read is row 2 as written, starting with 0.75 +
  // 10/64 = 0.90625, and the columns stay in place.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(read.At(x, y), written.At(x, 2 - y));
}

// A FITS file of the cards given (each padded to 80 characters) and `dataBytes` bytes of data.
std::vector<std::uint8_t> Fits(const std::vector<std::string>& cards, std::size_t dataBytes,
                               std::uint8_t fill = 0) {
  std::string header;
  // A card must not be longer than 80 characters, or the unsigned subtraction would wrap to a huge
  // padding length.
  for (const std::string& card : cards) header += card + std::string(80 - card.size(), ' ');
  header += "END" + std::string(77, ' ');
  // FITS headers fill whole blocks of 2880 bytes, padded with spaces. Five cards and END make 480
  // bytes, which are rounded up to 2880.
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // Data is rounded up to whole blocks as well: 16384 bytes take six blocks, 17280 bytes, and no
  // data takes none.
  bytes.resize(bytes.size() + (dataBytes + 2879) / 2880 * 2880 * (dataBytes > 0), 0);
  // Only the data proper gets `fill`; the padding after it stays zero.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(header.size()),
            bytes.begin() + static_cast<std::ptrdiff_t>(header.size() + dataBytes), fill);
  return bytes;
}

std::string Card(const std::string& key, const std::string& value) {
  // The fixed FITS layout: the key in 8 columns, "= ", then the value right-aligned to column 30.
  // Keys may have up to 8 characters and values up to 20.
  return key + std::string(8 - key.size(), ' ') + "= " + std::string(20 - value.size(), ' ') +
         value;
}

std::vector<std::string> Image(int bitpix, std::vector<long> sizes) {
  std::vector<std::string> cards = {Card("SIMPLE", "T"), Card("BITPIX", std::to_string(bitpix)),
                                    Card("NAXIS", std::to_string(sizes.size()))};
  // NAXIS1 is the row length, so sizes are given width first: {2, 1} is one row of two pixels.
  for (std::size_t i = 0; i < sizes.size(); ++i)
    cards.push_back(Card("NAXIS" + std::to_string(i + 1), std::to_string(sizes[i])));
  return cards;
}

TEST(MasterFits, UnsuitableOrDamagedFilesAreRefusedWithTheirReason) {
  std::vector<std::uint8_t> cut = Fits(Image(-32, {64, 64}), 64 * 64 * 4);
  cut.resize(2880 + 2880);  // the data stops after its first block
  std::vector<std::uint8_t> headerCut = Fits(Image(-32, {64, 64}), 64 * 64 * 4);
  // 200 bytes end inside the third card, before END is reached.
  headerCut.resize(200);
  std::vector<std::string> badPattern = Image(16, {4, 4});
  badPattern.push_back("BAYERPAT= 'XYZW    '");
  // Apart from its one defect a row is kept sound: the bad pattern has its full 4 * 4 * 2 = 32
  // bytes of data. The 100000-wide image has no data at all and must still be refused for its
  // sides, so the range has to be checked before the length.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Reason;
  } rows[] = {
      {"not FITS", std::vector<std::uint8_t>(3000, 'x'), "cannot be read as a master"},
      {"data cut short", cut, "cut short"},
      {"header cut short", headerCut, "cannot be read as a master"},
      {"a colour cube", Fits(Image(8, {4, 4, 3}), 48), "3 axes, not one image"},
      {"one axis", Fits(Image(8, {16}), 16), "1 axes, not one image"},
      {"sides past any sensor", Fits(Image(8, {100000, 2}), 0), "out of range"},
      {"a pattern that names none", Fits(badPattern, 32), "BAYERPAT 'XYZW' names no mosaic"},
  };
  for (const auto& row : rows) {
    try {
      ReadMasterFitsBytes(row.Bytes.data(), row.Bytes.size(), "master.fits");
      // Reached only if nothing was thrown, which means that the file was accepted.
      ADD_FAILURE() << row.Name;
    } catch (const ECalibration& e) {
      EXPECT_THAT(e.what(), HasSubstr("master.fits")) << row.Name;
      EXPECT_THAT(e.what(), HasSubstr(row.Reason)) << row.Name;
    }
  }
}

TEST(MasterFits, InputsKeptFromFuzzingAreReadOrRefused) {
  const std::filesystem::path folder = VORLISK_TEST_DATA_DIR "/fuzz-regressions-master-fits";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Notes kept beside the inputs are not inputs themselves.
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<std::uint8_t> bytes = ReadAllBytes(entry.path().string());
    // Either outcome passes, a master with as many pixels as its sides call for or an
    // ECalibration. Any other exception escapes the handler and fails the test.
    try {
      const TMasterFrame master = ReadMasterFitsBytes(bytes.data(), bytes.size(), "fuzz.fits");
      EXPECT_EQ(master.Pixels.size(), static_cast<std::size_t>(master.Width) * master.Height);
    } catch (const ECalibration&) {
    }
  }
}

TEST(MasterFits, IntegerImagesAreScaledAndBlankPixelsCorrectNothing) {
  // 16-bit samples with the offset of 32768 that unsigned data is written with: stored 0x8001 and
  // 0x0002 (big-endian, signed) are 1 and 32770.
  std::vector<std::string> scaled = Image(16, {2, 1});
  // The stored values are signed, so 0x8001 is -32767, and adding 32768 gives 1.
  scaled.push_back(Card("BZERO", "32768"));
  std::vector<std::uint8_t> integers = Fits(scaled, 4);
  const std::uint8_t samples[] = {0x80, 0x01, 0x00, 0x02};
  // The header's seven cards, END included, fit in one block, so the data starts at byte 2880.
  std::copy(std::begin(samples), std::end(samples), integers.begin() + 2880);
  EXPECT_THAT(ReadMasterFitsBytes(integers.data(), integers.size(), "bias.fits").Pixels,
              ::testing::ElementsAre(1, 32770));

  // A float NaN (0x7FC00000) and 2.5 (0x40200000).
  std::vector<std::uint8_t> floats = Fits(Image(-32, {2, 1}), 8);
  // The NaN has to come back as 0, so that subtracting this master leaves such a pixel unchanged,
  // while its neighbour keeps 2.5.
  const std::uint8_t values[] = {0x7F, 0xC0, 0, 0, 0x40, 0x20, 0, 0};
  std::copy(std::begin(values), std::end(values), floats.begin() + 2880);
  EXPECT_THAT(ReadMasterFitsBytes(floats.data(), floats.size(), "dark.fits").Pixels,
              ::testing::ElementsAre(0, 2.5f));
}

}  // namespace
