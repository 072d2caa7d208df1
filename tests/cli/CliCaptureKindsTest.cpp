// vorlisk-cli on captures that are not one video file: a folder of images (named after the
// folder, a damaged image one unreadable frame, an empty folder refused) and --join (the parts of
// a split capture as one: one output, frames and times in order, parts unlike refused).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/SerReader.h"
#include "platform/ByteFile.h"
#include "sample/SampleVideo.h"
#include "support/ImageBuilders.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// Puts the program's path in front, so callers pass only options and files; the tests then judge
// the exit code and the two output streams.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

// A 16-bit FITS frame of `width` × `height` with a bright disc at (cx, cy) as shown.
TImageBytes DiscFrame(int width, int height, int cx, int cy, std::vector<std::string> cards = {}) {
  // The disc has radius 20 (20² = 400), at 50000 on a ground of 1000. Samples go in bottom row
  // first: with a height of 120, row 0 holds y = 119, and a disc at cy = 60 has its centre in row
  // 59.
  std::vector<std::uint16_t> samples;
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;  // FITS row 1 is the bottom row
    for (int x = 0; x < width; ++x)
      samples.push_back((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 400 ? 50000 : 1000);
  }
  return Fits16(width, height, samples, std::move(cards));
}

// Returns the second field of each report line after the heading, in file order. A report that
// can't be opened gives an empty list, so the caller's comparison fails instead of this function
// throwing.
std::vector<std::string> ReportFates(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> fates;
  while (std::getline(in, line)) {
    const auto first = line.find(',');
    // For "3,kept,72.0" the commas are at 1 and 6, so this takes 6 - 1 - 1 = 4 characters from
    // index 2: "kept". Without a second comma, the rest of the line is taken.
    fates.push_back(line.substr(first + 1, line.find(',', first + 1) - first - 1));
  }
  return fates;
}

TEST(CliImageFolder, OutputsAreNamedAfterTheFolderAndADamagedImageIsUnreadable) {
  TempDir dir;
  const std::string folder = dir.File("night.2");  // a dot in a folder's name starts no extension
  std::filesystem::create_directory(folder);
  for (int k = 0; k < 5; ++k)
    WriteAllBytes(folder + "/f" + std::to_string(k) + ".fits", DiscFrame(160, 120, 70 + k, 60));
  // The same disc that f2.fits already holds (70 + 2 = 72), so the missing half of the bytes is
  // all that sets this image apart.
  TImageBytes cut = DiscFrame(160, 120, 72, 60);
  cut.resize(cut.size() / 2);
  WriteAllBytes(folder + "/f2.fits", cut);
  // Given with a final "/", the output still goes beside the folder.
  const ProcessResult r =
      Cli({"--y800", "--radius", "40", "--report", dir.File("r.csv"), "-q", folder + "/"});
  // One unreadable image doesn't fail the run: the other four are still written and the exit code
  // stays 0.
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_TRUE(FileExists(dir.File("night.2_vorliskTiny.avi")));
  EXPECT_EQ(ReportFates(dir.File("r.csv")),
            (std::vector<std::string>{"kept", "kept", "unreadable", "kept", "kept"}));

  // Frames count from 0, so frame 2 is f2.fits. A preview has no other frame to fall back on, so
  // here the same damage gives exit code 1.
  const ProcessResult preview = Cli({"--preview", dir.File("p.bmp"), "--frame", "2", folder});
  EXPECT_EQ(preview.ExitCode, 1);
  EXPECT_THAT(preview.Stderr, HasSubstr("frame 2 of " + folder +
                                        " cannot be read: f2.fits: "
                                        "the FITS file is cut short"));
}

TEST(CliImageFolder, AFolderWithoutACaptureIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("empty"));
  std::filesystem::create_directory(dir.File("cube"));
  // The 80 data bytes are exactly 4 × 2 × 5 samples of 2 bytes, so the cube is complete and is
  // refused for its planes, not for being cut short.
  WriteAllBytes(dir.File("cube/c.fits"), BuildFits({16, {4, 2, 5}, {}, TImageBytes(80)}));
  struct TCase {
    const char* Folder;
    const char* Says;
  };
  for (const TCase& c : {TCase{"empty", "the folder holds no FITS, TIFF or PNG images"},
                         TCase{"cube", "c.fits: a FITS cube of 5 planes cannot be read"}}) {
    const ProcessResult r = Cli({dir.File(c.Folder)});
    EXPECT_EQ(r.ExitCode, 1) << c.Folder;
    EXPECT_THAT(r.Stderr, HasSubstr(c.Says));
    EXPECT_FALSE(FileExists(dir.File(std::string(c.Folder) + "_vorlisk.avi")));
  }
}

// The extension picks the container. The size is fixed, so two parts made here never differ in
// width or height.
void Sample(const std::string& path, std::uint32_t frames, std::uint32_t seed) {
  TSampleVideoOptions options;
  options.Frames = frames;
  options.Width = 256;
  options.Height = 192;
  options.Seed = seed;
  options.Ser = path.ends_with(".ser");
  MakeSampleVideo(path, options);
}

std::vector<std::vector<std::uint8_t>> SerFrames(TSerReader& ser) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t f = 0; f < ser.FrameCount(); ++f) {
    frames.emplace_back(ser.Layout().BytesNeeded);
    // A failed read is recorded but the loop goes on, since gtest's ASSERT macros can't be used in
    // a function that returns a value.
    EXPECT_TRUE(ser.ReadFrameBytes(static_cast<std::int32_t>(f), 0, frames.back().size(),
                                   frames.back().data()));
  }
  return frames;
}

TEST(CliJoin, PartsAreOneCaptureInTheOrderGiven) {
  TempDir dir;
  Sample(dir.File("part1.ser"), 6, 1);
  Sample(dir.File("part2.ser"), 5, 2);
  // Each part alone, then both joined: the joined output is the first's frames, then the second's.
  ASSERT_EQ(
      Cli({"--ser", "--radius", "40", "-q", dir.File("part1.ser"), dir.File("part2.ser")}).ExitCode,
      0);
  // Both outputs must move away first: the joined run writes part1_vorlisk.ser itself, and a
  // leftover part2_vorlisk.ser would break the check that joining makes no second output.
  std::filesystem::rename(dir.File("part1_vorlisk.ser"), dir.File("alone1.ser"));
  std::filesystem::rename(dir.File("part2_vorlisk.ser"), dir.File("alone2.ser"));
  const ProcessResult r =
      Cli({"--join", "--ser", "--radius", "40", "--report", dir.File("{name}.csv"), "-q",
           dir.File("part1.ser"), dir.File("part2.ser")});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_FALSE(FileExists(dir.File("part2_vorlisk.ser")));
  // The report's {name} becomes the first part's name, and its lines cover both parts: 6 + 5 = 11.
  EXPECT_EQ(ReportFates(dir.File("part1.csv")).size(), 11u);

  TSerReader joined, alone1, alone2, in1, in2;
  ASSERT_TRUE(joined.Open(dir.File("part1_vorlisk.ser")));
  ASSERT_TRUE(alone1.Open(dir.File("alone1.ser")));
  ASSERT_TRUE(alone2.Open(dir.File("alone2.ser")));
  ASSERT_TRUE(in1.Open(dir.File("part1.ser")));
  ASSERT_TRUE(in2.Open(dir.File("part2.ser")));
  auto expected = SerFrames(alone1);
  for (auto& frame : SerFrames(alone2)) expected.push_back(std::move(frame));
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print every byte of the frames.
  EXPECT_TRUE(SerFrames(joined) == expected);
  std::vector<std::int64_t> times = alone1.Times();
  // The two iterators belong together only while Times() returns a reference to one vector, not a
  // copy.
  times.insert(times.end(), alone2.Times().begin(), alone2.Times().end());
  EXPECT_EQ(joined.Times(), times);
}

TEST(CliJoin, PartsUnlikeOrMissingAreRefused) {
  TempDir dir;
  Sample(dir.File("a.ser"), 4, 1);
  Sample(dir.File("b.avi"), 4, 2);
  ProcessResult r = Cli({"--join", dir.File("a.ser"), dir.File("b.avi")});
  EXPECT_EQ(r.ExitCode, 1);
  // Both parts are 256 × 192, so the refusal rests on the samples: 8-bit in the AVI, 16-bit in the
  // SER.
  EXPECT_THAT(r.Stderr, HasSubstr(dir.File("b.avi") +
                                  " holds 256 × 192 grey frames of 8-bit "
                                  "samples, unlike " +
                                  dir.File("a.ser")));
  r = Cli({"--join", dir.File("a.ser"), dir.File("gone.ser")});
  EXPECT_EQ(r.ExitCode, 1);
  // The streams are searched together, so the test doesn't fix which one carries the message.
  EXPECT_THAT(r.Stdout + r.Stderr, HasSubstr(dir.File("gone.ser") + "   File does not exist!"));
  EXPECT_FALSE(FileExists(dir.File("a_vorlisk.avi")));
}

TEST(CliJoin, APartWithoutTimesIsNamedAndTheCaptureHasNone) {
  TempDir dir;
  Sample(dir.File("a.ser"), 4, 1);
  // The same layout as the sample's SER (16-bit grey), from images without DATE-OBS.
  std::filesystem::create_directory(dir.File("more"));
  // The size must match the sample's 256 × 192, or the join would be refused before times matter.
  for (int k = 0; k < 3; ++k)
    WriteAllBytes(dir.File("more/m" + std::to_string(k) + ".fits"),
                  DiscFrame(256, 192, 120 + k, 90));
  // Run without -q, because the notice looked for below comes from a run that succeeds.
  const ProcessResult r =
      Cli({"--join", "--ser", "--radius", "40", dir.File("a.ser"), dir.File("more")});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_THAT(r.Stdout + r.Stderr, HasSubstr(dir.File("more") + "   Holds no frame times"));
  TSerReader out;
  ASSERT_TRUE(out.Open(dir.File("a_vorlisk.ser")));
  EXPECT_EQ(out.FrameCount(), 7u);
  // All 4 + 3 = 7 frames are written, but one part without times leaves the whole output without
  // them, a.ser's frames included.
  EXPECT_TRUE(out.Times().empty());
}

}  // namespace
