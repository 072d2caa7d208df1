// vorlisk-cli with darks, flats and hot pixels: a calibrated SER output keeps the input's mosaic,
// the masters it saves give the same output when given back, a master that does not fit a capture
// fails that capture naming both files with nothing written, and unusable options are usage
// errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "calibration/CalibrationScene.h"
#include "formats/SerFormat.h"
#include "formats/VideoFile.h"
#include "support/Process.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  // The program's path goes in front of the arguments. The vector is taken by value, so a table
  // row passed in stays as it was.
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

// The files in `dir` whose names hold `part`.
int FilesNamed(const TempDir& dir, const std::string& part) {
  int n = 0;
  // The walk does not go into subfolders, and the match is on the bare file name, so a temporary
  // folder whose own path holds `part` adds nothing.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    n += entry.path().filename().string().find(part) != std::string::npos;
  return n;
}

TEST(CliCalibration, CalibratedSerKeepsTheMosaicAndSavedMastersGiveTheSameOutput) {
  TempDir dir;
  TCalibrationScene scene;
  // The pattern has to be set before WriteAll, because all four captures take their colour layout
  // from it.
  scene.Pattern = TBayerPattern::RGGB;
  scene.WriteAll(dir.Path().string());
  std::filesystem::create_directory(dir.File("masters"));
  const std::string lights = dir.File("lights.ser"), output = dir.File("lights_vorlisk.ser");

  ProcessResult r = Cli({"--ser", "--radius", "40", "--dark", dir.File("darks.ser"), "--flat",
                         dir.File("flats.ser"), "--bias", dir.File("bias.ser"), "--hot-pixels",
                         "--save-masters", dir.File("masters"), lights});
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
  EXPECT_THAT(r.Stdout, HasSubstr("Calibrated: less the dark " + dir.File("darks.ser") +
                                  " (8 frames), with a pedestal of"));
  EXPECT_THAT(r.Stdout, HasSubstr("kept where the sky would sit at zero; divided by the flat"));
  EXPECT_THAT(r.Stdout, HasSubstr("hot pixels found in the dark replaced"));
  TVideoFile calibrated;
  ASSERT_TRUE(calibrated.Open(output)) << calibrated.LastError();
  EXPECT_EQ(calibrated.FrameCount(), 6u);
  EXPECT_EQ(calibrated.Layout().Samples.Kind, TSampleKind::Bayer);
  EXPECT_EQ(calibrated.Layout().Samples.Pattern, TBayerPattern::RGGB);
  // Closed here because the runs below write to this same output path.
  calibrated.Close();
  // Kept in memory as the reference, since the next two runs replace the file.
  const std::vector<std::uint8_t> first = ReadAllBytes(output);
  for (const char* name : {"master-dark.fits", "master-flat.fits", "master-bias.fits"})
    EXPECT_TRUE(std::filesystem::exists(dir.File("masters/") + name)) << name;

  // The saved flat is already corrected for the bias: given back, it is used as it is.
  r = Cli({"--ser", "--radius", "40", "--dark", dir.File("masters/master-dark.fits"), "--flat",
           dir.File("masters/master-flat.fits"), "--hot-pixels", lights});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_THAT(r.Stdout, HasSubstr("master-flat.fits as it is"));
  // Byte equality shows that going through the FITS files changed nothing that reaches the output,
  // though the masters are floats.
  EXPECT_EQ(ReadAllBytes(output), first);

  r = Cli({"--ser", "--radius", "40", lights});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_THAT(r.Stdout, Not(HasSubstr("Calibrated")));
  // The control for the comparison above: a calibration that did nothing would also give two equal
  // outputs, but then this plain run would match them too.
  EXPECT_NE(ReadAllBytes(output), first);
}

// A SER capture of `frames` flat frames of 16-bit samples.
std::vector<std::uint8_t> FlatSer(int width, int height, TBayerPattern pattern, int frames) {
  // All samples are 1000 because the fit test turns on size, pattern and frame count, not on
  // picture content. With `frames` at 0 the loop adds no frame at all.
  TSerFile file;
  file.ColorId = pattern == TBayerPattern::None ? SerColorMono : SerColorIdFor(pattern);
  file.LittleEndianFlag = 1;
  file.Width = width;
  file.Height = height;
  file.Depth = 16;
  for (int f = 0; f < frames; ++f)
    file.Frames.push_back(StoreSamples(
        std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, 1000), 16, false));
  return BuildSer(file);
}

TEST(CliCalibration, AMasterThatDoesNotFitFailsThatCaptureNamingBothFiles) {
  constexpr int W = TCalibrationScene::Width, H = TCalibrationScene::Height;
  // The first three darks differ from the 160 x 120 RGGB lights in size or pattern alone, and the
  // last one fits but holds no frame, so the expected reason is the one thing that can be wrong in
  // its row.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Dark;
    const char* Reason;
  } rows[] = {
      {"another size", FlatSer(W - 2, H, TBayerPattern::RGGB, 2), "158 x 120 RGGB mosaic"},
      {"mono for a mosaic", FlatSer(W, H, TBayerPattern::None, 2), "160 x 120 mono"},
      {"another pattern", FlatSer(W, H, TBayerPattern::GRBG, 2), "160 x 120 GRBG mosaic"},
      {"no frame", FlatSer(W, H, TBayerPattern::RGGB, 0), "has no usable frame"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A new folder for each row keeps one row's files out of the next row's counts.
    TempDir dir;
    TCalibrationScene scene;
    scene.Pattern = TBayerPattern::RGGB;
    WriteAllBytes(dir.File("lights.ser"), scene.LightSer());
    WriteAllBytes(dir.File("dark.ser"), row.Dark);
    std::filesystem::create_directory(dir.File("masters"));
    // The SER output, a report and saved masters are all asked for, so that the checks below can
    // show that none of them was left behind.
    const ProcessResult r =
        Cli({"--ser", "--radius", "40", "--report", dir.File("{name}.csv"), "--save-masters",
             dir.File("masters"), "--dark", dir.File("dark.ser"), dir.File("lights.ser")});
    // A capture that fails gives 1; the usage errors in the next test give 2.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_THAT(r.Stderr + r.Stdout, HasSubstr(dir.File("dark.ser")));
    EXPECT_THAT(r.Stderr + r.Stdout, HasSubstr(row.Reason));
    // A dark without frames is refused on its own account, so its message need not name the lights
    // it was meant for.
    if (std::string(row.Name) != "no frame") {
      EXPECT_THAT(r.Stderr + r.Stdout, HasSubstr(dir.File("lights.ser") + " (160 x 120 RGGB"));
    }
    // The inputs are called lights.ser and dark.ser, which match neither search, so a count of
    // zero means that no output was made.
    EXPECT_EQ(FilesNamed(dir, "vorlisk"), 0);
    EXPECT_EQ(FilesNamed(dir, ".csv"), 0);
    // Checked separately, as FilesNamed does not look inside subfolders.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("masters")));
  }
}

TEST(CliCalibration, UnusableOptionsAreUsageErrors) {
  TempDir dir;
  TCalibrationScene scene;
  WriteAllBytes(dir.File("lights.ser"), scene.LightSer());
  const std::string lights = dir.File("lights.ser");
  // This file exists but holds no capture, so its row tests the refusal of content, while none.ser
  // is never written and tests a missing file.
  WriteAllBytes(dir.File("notes.txt"), std::vector<std::uint8_t>(400, 'n'));
  // Where `lights` appears twice, the first is the option's value and the second is the capture.
  // Both are readable, which leaves the missing --flat as the only error.
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } rows[] = {
      {{"--flat-dark", lights, lights}, "--flat-dark requires --flat"},
      {{"--bias", lights, lights}, "--bias requires --flat"},
      {{"--dark", dir.File("none.ser"), lights}, "none.ser"},
      {{"--flat", dir.File("notes.txt"), lights}, "notes.txt: not a capture Vorlisk reads"},
      {{"--save-masters", dir.Path().string(), lights}, "--save-masters needs --dark or --flat"},
  };
  for (const auto& row : rows) {
    const ProcessResult r = Cli(row.Args);
    EXPECT_EQ(r.ExitCode, 2) << row.Message;
    EXPECT_THAT(r.Stderr, HasSubstr(row.Message));
  }
  // Checked once after all the rows: none of the refused runs may have started an output.
  EXPECT_EQ(FilesNamed(dir, "vorlisk"), 0);
}

}  // namespace
