// vorlisk-cli --fits, --tiff and --png: a folder NAME_vorlisk/ with an image per kept frame, each
// holding the samples that the SER output of the same run holds for that frame (read back by
// astropy and ImageMagick, not by our own code), at 8 or 16 bits, grey, mosaic and colour, named
// in the order written, with FITS DATE-OBS and BAYERPAT; the options exclude each other and the
// other outputs; a failed output leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/FitsImageWriter.h"
#include "formats/SerFormat.h"
#include "formats/SerReader.h"
#include "formats/WriterPeers.h"
#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "support/ImagePeers.h"
#include "support/Process.h"
#include "support/SerBuilder.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A 16-bit RGB SER capture of the colour sample's frames, with noise in the low bytes and times.
void WriteRgb16Ser(const std::string& avi, const std::string& ser) {
  TTinyAvi reader;
  ASSERT_TRUE(reader.Open(avi)) << reader.LastError();
  TSerFile file;
  file.ColorId = SerColorRgb;
  file.Depth = 16;
  file.Trailer = true;
  TBitmap bitmap;
  for (std::int32_t f = 0; f < static_cast<std::int32_t>(reader.FrameCount()); ++f) {
    ASSERT_TRUE(reader.GetFrame(f, bitmap));
    file.Width = bitmap.Width();
    file.Height = bitmap.Height();
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x)
        for (const int bgr : {2, 1, 0})
          samples.push_back(static_cast<std::uint16_t>(bitmap.ScanLine(y)[3 * x + bgr] << 8 |
                                                       ((x * 151 + y * 89 + bgr * 7) & 0xff)));
    file.Frames.push_back(StoreSamples(samples, 16, false));
    file.Times.push_back(638396640000000000 + f * 250000);
  }
  WriteAllBytes(ser, BuildSer(file));
}

struct TInput {
  const char* Name;  // the capture's file name
  std::vector<std::string> Options;
};

// The SER output's frame k as samples: rows top row first, each pixel's samples together, a
// colour pixel's as red, green, blue.
std::vector<unsigned> SerFrame(TSerReader& reader, std::int32_t k) {
  const TVideoLayout& layout = reader.Layout();
  const std::size_t bytes = layout.BytesNeeded;
  std::vector<std::uint8_t> frame(bytes);
  EXPECT_TRUE(reader.ReadFrameBytes(k, 0, bytes, frame.data()));
  std::vector<unsigned> samples;
  if (layout.Samples.SampleBytes == 1)
    samples.assign(frame.begin(), frame.end());
  else
    for (std::size_t at = 0; at + 1 < bytes; at += 2) samples.push_back(ReadLE16(&frame[at]));
  if (layout.Samples.Kind == TSampleKind::Bgr)
    for (std::size_t at = 0; at + 2 < samples.size(); at += 3)
      std::swap(samples[at], samples[at + 2]);
  return samples;
}

// A FITS image as the SER output would hold it: its rows turned the right way up (the file's first
// row is the picture's bottom row) and its planes gathered into pixels.
std::vector<unsigned> PictureOfFits(const TPeerImage& image) {
  std::vector<unsigned> samples;
  const auto at = [&](int plane, int row, int x) {
    return image.Samples[(static_cast<std::size_t>(plane) * image.Height + row) * image.Width + x];
  };
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x)
      for (int p = 0; p < image.Planes; ++p) samples.push_back(at(p, image.Height - 1 - y, x));
  return samples;
}

TEST(CliImages, EveryImageHoldsTheSamplesOfTheSerOutputsFrame) {
  const bool astropy = HaveAstropy(), magick = HaveImageMagick();
  if (!astropy && !magick) GTEST_SKIP() << "neither astropy nor ImageMagick is installed";
  TempDir dir;
  const std::string size[] = {"--frames", "10", "--width", "240", "--height", "180"};
  const auto make = [&](const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {"--make-sample", dir.File(name)};
    args.insert(args.end(), std::begin(size), std::end(size));
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  };
  make("grey.avi", {});
  make("colour.avi", {"--colour"});
  make("mono12.ser", {});
  make("rggb.ser", {"--bayer", "RGGB"});
  WriteRgb16Ser(dir.File("colour.avi"), dir.File("rgb16.ser"));

  const TInput inputs[] = {
      {"grey.avi", {}},                     // 8-bit grey, no times
      {"grey.avi", {"--bayer", "GBRG"}},    // 8-bit mosaic
      {"colour.avi", {}},                   // 8-bit BGR
      {"mono12.ser", {"--levels", "1.5"}},  // 12 bits in 16, levels at full depth, times
      {"rggb.ser", {}},                     // 16-bit mosaic with times
      {"rggb.ser", {"--keep-best", "4", "--sort-by-quality"}},  // best first
      {"rgb16.ser", {}},                                        // 16-bit RGB
  };
  for (const TInput& input : inputs) {
    const std::string source = dir.File(input.Name);
    const std::string stem = fs::path(input.Name).stem().string();
    std::vector<std::string> common = {"--quiet", "--radius", "48"};
    common.insert(common.end(), input.Options.begin(), input.Options.end());
    common.push_back(source);

    std::vector<std::string> ser = common;
    ser.insert(ser.begin(), "--ser");
    ProcessResult r = Cli(ser);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    TSerReader reader;
    ASSERT_TRUE(reader.Open(dir.File(stem + "_vorlisk.ser"))) << reader.LastError();
    const TVideoLayout& layout = reader.Layout();
    const int frames = static_cast<int>(reader.FrameCount());
    ASSERT_GE(frames, 4);
    const bool deep = layout.Samples.SampleBytes == 2;

    for (const std::string format : {"fits", "tiff", "png"}) {
      SCOPED_TRACE(std::string(input.Name) + " " + ::testing::PrintToString(input.Options) + " --" +
                   format);
      const bool fits = format == "fits";
      if (fits ? !astropy : !magick) continue;
      std::vector<std::string> args = common;
      args.insert(args.begin(), "--" + format);
      r = Cli(args);
      ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
      EXPECT_EQ(r.Stdout + r.Stderr, "");  // --quiet: a file that went well says nothing
      const fs::path folder = dir.Path() / (stem + "_vorlisk");
      std::vector<std::string> expectedNames, paths;
      const std::string extension = fits ? ".fits" : format == "tiff" ? ".tif" : ".png";
      for (int k = 1; k <= frames; ++k) {
        expectedNames.push_back(stem + "_0000" + std::to_string(k) + extension);
        paths.push_back((folder / expectedNames.back()).string());
      }
      EXPECT_EQ(Entries(folder), expectedNames);

      const std::vector<TPeerImage> images =
          fits ? ReadFitsWithAstropy(paths) : ReadWithImageMagick(paths);
      for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE("image " + std::to_string(k + 1));
        const TPeerImage& image = images[static_cast<std::size_t>(k)];
        ASSERT_TRUE(image.Read) << image.Problem;
        EXPECT_EQ(image.Width, layout.Width);
        EXPECT_EQ(image.Height, layout.Height);
        EXPECT_EQ(image.Planes, layout.Samples.Planes());
        EXPECT_EQ(image.Bits, deep ? 16 : 8);
        EXPECT_EQ(fits ? PictureOfFits(image) : image.Samples, SerFrame(reader, k));
        if (!fits) continue;
        const std::string date =
            reader.Times().empty() ? "" : FitsDateTime(reader.Times()[static_cast<std::size_t>(k)]);
        EXPECT_EQ(image.Keys.count("DATE-OBS") ? image.Keys.at("DATE-OBS") : "", date);
        const TBayerPattern pattern = layout.Samples.Kind == TSampleKind::Bayer
                                          ? BottomUpPattern(layout.Samples.Pattern, layout.Height)
                                          : TBayerPattern::None;
        EXPECT_EQ(image.Keys.count("BAYERPAT") ? image.Keys.at("BAYERPAT") : "none",
                  BayerPatternName(pattern));
      }
    }
  }
}

TEST(CliImages, TheImageOutputsExcludeEachOtherAndTheVideos) {
  TempDir dir;
  const std::string grey = dir.File("grey.avi");
  ASSERT_EQ(Cli({"--make-sample", grey, "--frames", "2"}).ExitCode, 0);
  const std::vector<std::string> pairs[] = {{"--fits", "--ser"}, {"--tiff", "--y800"},
                                            {"--png", "--ser"},  {"--fits", "--tiff"},
                                            {"--tiff", "--png"}, {"--png", "--fits"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0] + " " + pair[1]);
    const ProcessResult r = Cli({pair[0], pair[1], grey});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_THAT(r.Stderr, HasSubstr("excludes"));
  }
  EXPECT_THAT(Entries(dir.Path()), ElementsAre("grey.avi"));
}

// Two captures of one name in one run: the second folder takes a numbered name and never replaces
// the first; the JSON line names the folder.
TEST(CliImages, ASecondCaptureOfTheSameNameTakesANumberedFolder) {
  TempDir dir;
  ASSERT_EQ(Cli({"--make-sample", dir.File("jup.avi"), "--frames", "3"}).ExitCode, 0);
  ASSERT_EQ(Cli({"--make-sample", dir.File("jup.ser"), "--frames", "4"}).ExitCode, 0);
  const ProcessResult r = Cli({"--json", "--png", dir.File("jup.avi"), dir.File("jup.ser")});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_THAT(r.Stdout, HasSubstr("\"output\":\"" + dir.File("jup_vorlisk") + "\""));
  EXPECT_THAT(r.Stdout, HasSubstr("\"output\":\"" + dir.File("jup-2_vorlisk") + "\""));
  EXPECT_EQ(Entries(dir.Path() / "jup_vorlisk").size(), 3u);
  EXPECT_EQ(Entries(dir.Path() / "jup-2_vorlisk").size(), 4u);
  EXPECT_THAT(Entries(dir.Path() / "jup-2_vorlisk").front(), "jup_00001.png");
}

// A folder that cannot take the output's name (a file has it, which is never replaced by a folder)
// and a disk that fills up inside an image: the file is reported failed, and nothing is left under
// the output's name or a temporary one.
TEST(CliImages, AFailedOutputIsReportedAndLeavesNothing) {
  TempDir dir;
  const std::string capture = dir.File("jup.ser");
  ASSERT_EQ(Cli({"--make-sample", capture, "--frames", "4"}).ExitCode, 0);
  for (const std::string format : {"--fits", "--tiff", "--png"}) {
    SCOPED_TRACE(format);
    WriteAllBytes(dir.File("jup_vorlisk"), {'f'});
    ProcessResult r = Cli({"--json", format, capture});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_THAT(r.Stdout, HasSubstr("\"result\":\"failed\""));
    EXPECT_THAT(r.Stdout, HasSubstr(dir.File("jup_vorlisk")));
    EXPECT_THAT(Entries(dir.Path()), ElementsAre("jup.ser", "jup_vorlisk"));
    EXPECT_EQ(ReadAllBytes(dir.File("jup_vorlisk")), std::vector<std::uint8_t>{'f'});
    fs::remove(dir.File("jup_vorlisk"));
    {
      const writer_test::FileSizeCap cap(4000);  // inherited by the program run
      r = Cli({"--json", format, capture});
    }
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_THAT(r.Stdout, HasSubstr("\"result\":\"failed\""));
    EXPECT_THAT(r.Stdout, HasSubstr(dir.File("jup_vorlisk/jup_00001.")));
    EXPECT_THAT(Entries(dir.Path()), ElementsAre("jup.ser"));
  }
}

}  // namespace
