// vorlisk-cli end to end, with ffmpeg and ffprobe as the independent judges of its files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "formats/FourCC.h"
#include "platform/ByteFile.h"
#include "sample/SampleVideo.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// Puts the program's path in front of the given arguments and runs it as a real process, so the
// tests see what a user sees: exit status, standard output and standard error. The list is taken
// by value because it is changed here; a caller's own copy stays without the path. An empty list
// runs the bare program, which is the first row of the usage errors below.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

// The defaults stand for "nothing learnt": FfProbe returns them unchanged when ffprobe fails.
// Frames starts at -1, so a count that was not given cannot pass for a video with zero frames.
struct Probe {
  std::string Codec, PixelFormat;
  int Width = 0, Height = 0, Frames = -1;
};

// What ffprobe makes of the first video stream, with the frames really decoded and counted.
Probe FfProbe(const std::string& path) {
  // -count_frames makes ffprobe decode the stream instead of trusting the header, and
  // nb_read_frames carries that count. Without the section wrappers each field arrives as a plain
  // line such as "width=320", which the loop below splits.
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of",
                  "default=noprint_wrappers=1", path});
  Probe probe;
  // A failed probe yields the empty result rather than an error of its own, so the caller's
  // comparisons of codec, size and frames fail in its place.
  if (r.ExitCode != 0) return probe;
  std::istringstream lines(r.Stdout);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    // A line without '=' has no value to take, and substr would misread it with eq at npos.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") probe.Codec = value;
    if (key == "pix_fmt") probe.PixelFormat = value;
    if (key == "width") probe.Width = std::stoi(value);
    if (key == "height") probe.Height = std::stoi(value);
    // ffprobe writes N/A when it has no count. std::stoi would throw on that, so Frames keeps its
    // -1.
    if (key == "nb_read_frames" && value != "N/A") probe.Frames = std::stoi(value);
  }
  return probe;
}

// A small test-pattern capture written by ffmpeg in the given raw pixel format.
std::string FfmpegVideo(const TempDir& dir, const std::string& name, const std::string& pixFmt,
                        int frames) {
  const std::string path = dir.File(name);
  // The lavfi source runs without end, so -frames:v is what makes ffmpeg stop. The picture is 320
  // x 240 in each capture made here; tests choose their radius to fit in that.
  const ProcessResult r = RunProcess(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-frames:v",
       std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", pixFmt, "-y", path});
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a string. After a failure the path is still returned and the calling
  // test goes on.
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  return path;
}

// Fixture for the tests that need ffmpeg or ffprobe. The CliUsage tests use plain TEST instead, so
// they also run on a machine that has neither.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a missing tool shows up as a skipped
    // test and not as a failure.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }
  // GoogleTest builds a new fixture object for each test, so each has its own folder. Tests that
  // count the folder's entries depend on nothing else being put there.
  TempDir dir;
};

}  // namespace

// Each row must end with status 2, the reason and the usage text on standard error, and nothing on
// standard output. The test creates none of the named inputs, so the arguments have to be judged
// before any file is opened: a missing input alone would give status 1.
TEST(CliUsage, BadOptionsAndValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Rows for a range sit just outside it. For the radius, 4 is one step below 8, 32772 is one step
  // above 32768, and 41 lies inside but is no multiple of 4. The "2 GiB" row leaves the height at
  // its default: 4096 pixels of 3 bytes are 12288 bytes a row, or 1228800000 bytes over 100000
  // frames, so two rows of picture already pass the limit of 2147483648.
  const Case cases[] = {
      {{}, "no input FILE"},
      {{"--radius", "41", "a.avi"}, "multiple of 4 from 8 to 32768"},
      {{"--radius", "32772", "a.avi"}, "multiple of 4 from 8 to 32768"},
      {{"--radius", "4", "a.avi"}, "multiple of 4 from 8 to 32768"},
      {{"--radius", "big", "a.avi"}, "big is not a number; expected a multiple of 4"},
      {{"--threshold", "256", "a.avi"}, "--threshold"},
      {{"--threshold", "-1", "a.avi"}, "--threshold"},
      {{"--levels", "5.01", "a.avi"}, "--levels: 5.01 is out of range"},
      {{"--levels", "abc", "a.avi"}, "--levels: abc is not a number"},
      {{"--levels", "nan", "a.avi"}, "--levels: nan is not a number"},
      {{"--levels", "inf", "a.avi"}, "--levels: inf is not a finite number"},
      {{"--levels", "1,5", "a.avi"}, "write the decimal point as '.', as in 1.5"},
      {{"--levels", "0.005", "a.avi"},
       "--levels: 0.005 is not a number from 0 to 5 in steps of 0.01"},
      {{"--byte-order", "middle", "a.avi"}, "the byte order must be little or big"},
      {{"--depth", "8", "a.avi"}, "--depth: 8 is out of range"},
      {{"--depth", "12.5", "a.avi"}, "--depth: 12.5 is not a whole number"},
      {{"--preview", "p.bmp", "--ser", "a.avi"},
       "--ser applies to a run over videos, not to --preview"},
      {{"--preview", "p.bmp", "--keep-best", "10", "a.avi"}, "--keep-best applies to a run"},
      {{"--threshold", "1.5", "a.avi"}, "--threshold: 1.5 is not a whole number"},
      {{"--jobs", "0x10", "a.avi"}, "--jobs: 0x10 is not a number"},
      {{"--frame", "3", "a.avi"}, "--frame requires --preview"},
      {{"--preview", "p.bmp", "a.avi", "b.avi"}, "exactly one input FILE"},
      {{"--preview", "p.bmp", "--frame", "-2", "a.avi"}, "--frame"},
      {{"--make-sample", "s.avi", "a.avi"}, "takes no input FILE"},
      {{"--make-sample", "--colour"}, "--make-sample needs the name of the video"},
      {{"--preview", "--frame", "1", "a.avi"}, "--preview takes OUT.bmp and exactly one input"},
      {{"--frames", "3", "a.avi"}, "--frames requires --make-sample"},
      {{"--make-sample", "s.avi", "--width", "64"}, "--width"},
      {{"--make-sample", "s.avi", "--frames", "0"}, "--frames"},
      {{"--make-sample", "s.avi", "--colour", "--frames", "100000", "--width", "4096"}, "2 GiB"},
      {{"--seeing", "a.avi"}, "--seeing requires --make-sample"},
      {{"--truth", "t.json", "a.avi"}, "--truth requires --make-sample"},
      {{"--make-sample", "s.avi", "--truth", "s.avi"}, "--truth needs a file of its own"},
      {{"--output-dir", "/no/such/folder", "a.avi"}, "--output-dir"},
      {{"--bogus", "a.avi"}, "--bogus"},
      {{"--keep-best", "0", "a.avi"}, "--keep-best: 0 is out of range"},
      {{"--keep-best", "2.5", "a.avi"}, "--keep-best: 2.5 is not a whole number"},
      {{"--keep-best", "abc", "a.avi"}, "a percentage such as 25%"},
      {{"--keep-best", "0%", "a.avi"}, "0% is not a percentage above 0 up to 100"},
      {{"--keep-best", "100.5%", "a.avi"}, "100.5% is not a percentage above 0 up to 100"},
      {{"--keep-best", "12,5%", "a.avi"}, "write the decimal point as '.', as in 12.5"},
      {{"--report", "r.csv", "a.avi", "b.avi"}, "--report needs {name}"},
  };
  for (const Case& c : cases) {
    // All rows share the same assertions, so the trace is what tells which arguments failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_THAT(r.Stderr, HasSubstr(c.says));
    EXPECT_THAT(r.Stderr, HasSubstr("Usage: vorlisk-cli"));
    EXPECT_EQ(r.Stdout, "");
  }
}

// Runs the same request with its arguments shuffled and expects the same line each time. A file
// name need not directly follow --make-sample or --preview: other options may stand between them.
// The source is made in-process by MakeSampleVideo, so ffmpeg is not needed.
TEST(CliUsage, OptionsComeInAnyOrder) {
  TempDir dir;
  const std::string source = dir.File("source.avi");
  TSampleVideoOptions options;
  // Frames are numbered from 0, so two are the fewest that contain the frame 1 asked for below.
  options.Frames = 2;
  options.Width = options.Height = 128;
  MakeSampleVideo(source, options);
  const std::string sample = dir.File("s.avi"), bmp = dir.File("p.bmp");
  // These are whole outputs, compared for equality later. The preview's side is twice the radius:
  // 2 x 40 = 80 pixels, which fits in the 128 x 128 source.
  const std::string sampleSays = sample + ": 2 frames of 128 x 128 pixels, 24-bit colour\n";
  const std::string previewSays = bmp + ": frame 1 of " + source + ", 80 x 80 pixels\n";
  struct Case {
    std::vector<std::string> args;
    // A reference to one of the two strings above, which must therefore be declared before the
    // table and outlive it.
    const std::string& says;
  };
  // The rows of each kind write to the same file, so from the second row on an existing sample or
  // bitmap has to be replaced without complaint.
  const Case cases[] = {
      {{"--make-sample", sample, "--colour", "--frames", "2", "--width", "128", "--height", "128"},
       sampleSays},
      {{"--make-sample", "--colour", sample, "--frames", "2", "--width", "128", "--height", "128"},
       sampleSays},
      {{"--frames", "2", "--colour", "--width", "128", "--height", "128", "--make-sample", sample},
       sampleSays},
      {{"--preview", bmp, "--frame", "1", "--radius", "40", source}, previewSays},
      {{"--preview", "--frame", "1", bmp, "--radius", "40", source}, previewSays},
      {{source, "--radius", "40", "--frame", "1", "--preview", bmp}, previewSays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, c.says);
  }
}

// Both requests are successes: status 0 with the text on standard output, so that it can be piped.
TEST(CliUsage, HelpAndVersionGoToStandardOutput) {
  const ProcessResult version = Cli({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Stdout, std::string("vorlisk-cli ") + VORLISK_VERSION + "\n");

  const ProcessResult help = Cli({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_THAT(help.Stdout, ::testing::StartsWith("Usage: vorlisk-cli [OPTIONS] FILE...\n"));
  // The list is kept by hand. A new option is covered here once its name is added; the loop cannot
  // notice one that is absent from the list.
  for (const char* option : {"Usage: vorlisk-cli [OPTIONS] FILE...",
                             "--radius",
                             "--threshold",
                             "--levels",
                             "--y800",
                             "--three-pixel",
                             "--output-dir",
                             "--quiet",
                             "--preview",
                             "--frame",
                             "--make-sample",
                             "--frames",
                             "--width",
                             "--height",
                             "--colour",
                             "--seeing",
                             "--truth",
                             "--version",
                             "--byte-order",
                             "--depth",
                             "Exit status"})
    EXPECT_THAT(help.Stdout, HasSubstr(option));
  EXPECT_EQ(help.Stderr, "");
}

TEST_F(CliTest, ASampleIsProcessedIntoBothKindsOfOutput) {
  // These must match the values given to --make-sample below. The TSampleVideo built from them
  // later predicts in which frames the program's own sample loses the planet.
  TSampleVideoOptions options;
  options.Frames = 20;
  options.Width = 320;
  options.Height = 240;
  const std::string sample = dir.File("jupiter.avi");
  ProcessResult r =
      Cli({"--make-sample", sample, "--frames", "20", "--width", "320", "--height", "240"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const Probe input = FfProbe(sample);
  EXPECT_EQ(input.Codec, "rawvideo");
  EXPECT_EQ(input.PixelFormat, "gray");
  EXPECT_EQ(input.Width, 320);
  EXPECT_EQ(input.Height, 240);
  EXPECT_EQ(input.Frames, 20);
  // Kept until after both runs to show that processing leaves its source untouched.
  const std::vector<std::uint8_t> sampleBytes = ReadAllBytes(sample);

  const TSampleVideo expected(options);
  int usable = 0;
  // Counts the frames that still show the planet. If it were lost in 3 of the 20, usable would be
  // 17, and each output would have to decode to 17 frames.
  for (int i = 0; i < options.Frames; ++i) usable += expected.PlanetLost(i) ? 0 : 1;
  // If no frame were lost, the frame counts below would also match a program that never skips one,
  // so the test stops here.
  ASSERT_LT(usable, options.Frames);  // the sample does lose the planet now and then

  // The two runs share a folder and a source but write names with different endings, so neither
  // overwrites the other's output.
  for (const bool y800 : {false, true}) {
    SCOPED_TRACE(y800 ? "Y800" : "colour");
    std::vector<std::string> args = {"--radius", "60", sample};
    if (y800) args.insert(args.begin(), "--y800");
    r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    // The complete output for one file, compared exactly: three lines, each led by the path as it
    // was given, in the order processing, saving, done.
    EXPECT_EQ(r.Stdout, sample + "   Processing file 1/1...\n" + sample +
                            "   Saving new AVI 1/1...\n" + sample + "   Done 1/1!\n");
    EXPECT_EQ(r.Stderr, "");  // no terminal, so no progress line
    const Probe output =
        FfProbe(dir.File(y800 ? "jupiter_vorliskTiny.avi" : "jupiter_vorlisk.avi"));
    EXPECT_EQ(output.Codec, "rawvideo");
    EXPECT_EQ(output.PixelFormat, y800 ? "gray" : "bgr24");
    // The square's side is twice the radius: 2 x 60 = 120.
    EXPECT_EQ(output.Width, 120);
    EXPECT_EQ(output.Height, 120);
    // ffprobe counts decoded pictures, so a frame without the planet must add none, in either kind
    // of output.
    EXPECT_EQ(output.Frames, usable);
  }
  EXPECT_EQ(ReadAllBytes(sample), sampleBytes);
}

TEST_F(CliTest, FfmpegCapturesInGreyAndColourAreProcessed) {
  for (const char* pixFmt : {"gray", "bgr24"}) {
    SCOPED_TRACE(pixFmt);
    const std::string source = FfmpegVideo(dir, std::string("cap_") + pixFmt + ".avi", pixFmt, 4);
    // --output-dir refuses a folder that does not exist, so it is made first. In the second round
    // it is already there, which create_directory accepts without an error.
    std::filesystem::create_directory(dir.Path() / "out");
    const ProcessResult r =
        Cli({"--quiet", "--y800", "--radius", "40", "--output-dir", dir.File("out"), source});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    const Probe output = FfProbe(dir.File(std::string("out/cap_") + pixFmt + "_vorliskTiny.avi"));
    EXPECT_EQ(output.Width, 80);
    EXPECT_EQ(output.Frames, 4);
  }
}

// One bad input must change the exit status but not stop the inputs after it. The good file comes
// last, so its output proves that the run went on past both failures.
TEST_F(CliTest, AMissingOrBrokenFileFailsTheRunButNotTheOthers) {
  const std::string good = FfmpegVideo(dir, "good.avi", "gray", 2);
  const std::string broken = dir.File("broken.avi");
  // 500 bytes of the same value carry no RIFF signature, so the file exists but cannot be opened
  // as a video.
  WriteAllBytes(broken, std::vector<std::uint8_t>(500, 7));
  const std::string missing = dir.File("missing.avi");
  const ProcessResult r = Cli({"--y800", missing, broken, good});
  EXPECT_EQ(r.ExitCode, 1);
  // One joined string checks the order and that nothing comes between these lines. The missing
  // file gets no number in its line but still counts as the first, so the broken one is 2/3.
  EXPECT_THAT(
      r.Stdout,
      HasSubstr(missing + "   File does not exist!\n" + broken + "   Processing file 2/3...\n" +
                broken + "   Failed opening file 2/3!\n" + good + "   Processing file 3/3...\n"));
  EXPECT_THAT(r.Stdout, HasSubstr(good + "   Done 3/3!\n"));
  EXPECT_TRUE(FileExists(dir.File("good_vorliskTiny.avi")));
  EXPECT_FALSE(FileExists(dir.File("broken_vorliskTiny.avi")));

  const ProcessResult quiet = Cli({"--quiet", missing, good});
  EXPECT_EQ(quiet.ExitCode, 1);
  EXPECT_EQ(quiet.Stdout, "");
  // With --quiet the reason moves to standard error instead of vanishing, and it is the only thing
  // printed there.
  EXPECT_EQ(quiet.Stderr, missing + "   File does not exist!\n");
}

// The run with one job is the reference, and the run with five must match it byte for byte in
// printed lines and videos. The inputs mix a long grey video, a missing file, a broken one and a
// short colour video, so jobs may well finish in another order than the one in which they have to
// be reported.
TEST_F(CliTest, AnyNumberOfJobsGivesTheSameOutputsAndLines) {
  const std::string grey = dir.File("grey.avi"), colour = dir.File("colour.avi");
  ASSERT_EQ(
      Cli({"--make-sample", grey, "--frames", "40", "--width", "320", "--height", "240"}).ExitCode,
      0);
  ASSERT_EQ(Cli({"--make-sample", colour, "--frames", "12", "--width", "400", "--height", "300",
                 "--colour"})
                .ExitCode,
            0);
  const std::string broken = dir.File("broken.avi");
  WriteAllBytes(broken, std::vector<std::uint8_t>(500, 7));
  // The first option of each set has two uses: it labels the trace and it decides the file ending
  // looked for below. A set containing --y800 must therefore have it in front.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--y800"},
                                                  {"--y800", "--three-pixel", "--levels", "1.3"},
                                                  {"--radius", "80", "--levels", "0.6"}}) {
    SCOPED_TRACE(options.front());
    std::string firstStdout;
    std::vector<std::vector<std::uint8_t>> firstOutputs;
    for (const char* jobs : {"1", "5"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      // Each job count gets a folder of its own. The printed lines name the sources and not this
      // folder, which is why they can be compared between the two runs.
      const std::filesystem::path out = dir.Path() / (std::string("out") + jobs);
      std::filesystem::create_directory(out);
      std::vector<std::string> args = options;
      for (const std::string& more :
           {std::string("--jobs"), std::string(jobs), std::string("--output-dir"), out.string(),
            grey, dir.File("missing.avi"), broken, colour})
        args.push_back(more);
      const ProcessResult r = Cli(args);
      EXPECT_EQ(r.ExitCode, 1);  // the missing and the broken file
      std::vector<std::vector<std::uint8_t>> outputs;
      const char* suffix = options.front() == "--y800" ? "_vorliskTiny.avi" : "_vorlisk.avi";
      for (const char* stem : {"grey", "colour"})
        outputs.push_back(ReadAllBytes((out / (std::string(stem) + suffix)).string()));
      // An empty firstStdout marks the first round, whose results are stored as the reference; the
      // later round takes the other branch.
      if (firstStdout.empty()) {
        firstStdout = r.Stdout;
        firstOutputs = outputs;
        EXPECT_THAT(r.Stdout, HasSubstr(colour + "   Done 4/4!\n"));
      } else {
        EXPECT_EQ(r.Stdout, firstStdout);
        EXPECT_TRUE(outputs == firstOutputs);
      }
      // The next option set uses the same folder names, and leftovers from this one could pass for
      // its outputs.
      std::filesystem::remove_all(out);
    }
  }
}

TEST_F(CliTest, AFullDiskFailsTheFileAndLeavesNoOutput) {
  const std::string source = FfmpegVideo(dir, "big.avi", "gray", 10);
  // An older output is already in place. The failed run must neither destroy it nor leave it half
  // replaced.
  WriteAllBytes(dir.File("big_vorlisk.avi"), {'o', 'l', 'd'});
  // prlimit sets a file-size limit for the command: writing past it fails like a full disk.
  const ProcessResult r =
      RunProcess({"prlimit", "--fsize=200000", VORLISK_CLI_PATH, "--radius", "100", source});
  // With a radius of 100 a colour frame takes 200 x 200 x 3 = 120000 bytes, so the first fits
  // under the limit of 200000 and the second does not: the failure comes in the middle of writing.
  // Linux also sends SIGXFSZ at that point, which ends a process by default, so status 1 requires
  // the program not to die of it.
  EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
  EXPECT_THAT(r.Stdout, HasSubstr(source + "   Failed 1/1: "));
  EXPECT_THAT(r.Stdout,
              HasSubstr("'" + dir.File("big_vorlisk.avi") + "'"));  // not the temporary name
  // The system's text for EFBIG, showing that the real cause reaches the user.
  EXPECT_THAT(r.Stdout, HasSubstr("File too large"));
  EXPECT_EQ(ReadAllBytes(dir.File("big_vorlisk.avi")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // Just the source and the old output: the temporary file must be gone after the failure.
  EXPECT_EQ(entries, 2u);
}

TEST_F(CliTest, APreviewIsSavedAsABitmapThatFfprobeReads) {
  const std::string source = FfmpegVideo(dir, "p.avi", "bgr24", 3);
  const std::string bmp = dir.File("crop.bmp");
  ProcessResult r = Cli({"--preview", bmp, "--radius", "48", source});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, bmp + ": frame 0 of " + source + ", 96 x 96 pixels\n");
  const std::vector<std::uint8_t> bytes = ReadAllBytes(bmp);
  // 54 bytes of headers and 96 x 96 x 3 = 27648 of pixels, 27702 in all. A row of 288 bytes is
  // already a multiple of 4, so there is no padding to add. The size is asserted because the
  // header fields are read straight from the buffer next.
  ASSERT_EQ(bytes.size(), 54u + 96 * 96 * 3);
  // In a bitmap with these headers the width is at offset 18 and the bits per pixel at offset 28.
  EXPECT_EQ(ReadLE32(&bytes[18]), 96u);
  EXPECT_EQ(ReadLE16(&bytes[28]), 24u);
  const Probe probe = FfProbe(bmp);
  EXPECT_EQ(probe.Codec, "bmp");
  EXPECT_EQ(probe.Width, 96);

  // The capture has frames 0 to 2, so 3 is the first number outside it. The command line is well
  // formed, hence status 1 and not the 2 of a usage error.
  r = Cli({"--preview", bmp, "--frame", "3", source});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Stderr, HasSubstr("frame 3 is not in"));

  // Frame 2 does exist, so here the refusal comes from the search for a centre and must say so,
  // not claim that the frame is missing.
  r = Cli({"--preview", bmp, "--frame", "2", "--threshold", "255", source});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Stderr, HasSubstr("frame 2 of " + source + " gives no usable centre"));

  r = Cli({"--preview", bmp, dir.File("none.avi")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Stderr, HasSubstr("none.avi   File does not exist!"));
}

// A capture with seeing and its truth: one entry per frame, and a video that others read.
TEST_F(CliTest, ASampleWithSeeingComesWithItsTruth) {
  const std::string sample = dir.File("seeing.avi"), truth = dir.File("seeing.json");
  const ProcessResult r = Cli({"--make-sample", sample, "--seeing", "--truth", truth, "--frames",
                               "12", "--width", "320", "--height", "240"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, sample +
                          ": 12 frames of 320 x 240 pixels, 8-bit grey (Y800), with seeing; "
                          "truth in " +
                          truth + "\n");
  EXPECT_EQ(FfProbe(sample).Frames, 12);
  const std::vector<std::uint8_t> bytes = ReadAllBytes(truth);
  // The parsed value is const, so operator[] cannot add a missing key or element; it needs them to
  // be there. That is why the number of frames is asserted before the loop indexes them.
  const nlohmann::json parsed = nlohmann::json::parse(bytes.begin(), bytes.end());
  EXPECT_EQ(parsed["video"]["seeing"], true);
  ASSERT_EQ(parsed["frame"].size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const nlohmann::json& frame = parsed["frame"][i];
    EXPECT_EQ(frame["index"], i);
    EXPECT_GE(frame["blur"].get<double>(), 0.5);
    EXPECT_TRUE(frame["whole"].is_boolean());
  }
  // No stray temporary files beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST_F(CliTest, AColourSampleIsAVideoThatFfprobeReads) {
  const std::string sample = dir.File("mars.avi");
  const ProcessResult r = Cli(
      {"--make-sample", sample, "--colour", "--frames", "3", "--width", "200", "--height", "150"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const Probe probe = FfProbe(sample);
  EXPECT_EQ(probe.PixelFormat, "bgr24");
  EXPECT_EQ(probe.Width, 200);
  EXPECT_EQ(probe.Height, 150);
  EXPECT_EQ(probe.Frames, 3);
}

TEST_F(CliTest, ThreePixelFramesKeepTheSquaresSizeAsTheHelpSays) {
  const std::string help = Cli({"--help"}).Stdout;
  // The description is cut from the option's name to the end of that line, so the phrase must
  // stand on the same line of the help text as the option.
  const auto line = help.find("--three-pixel");
  ASSERT_NE(line, std::string::npos);
  EXPECT_THAT(help.substr(line, help.find('\n', line) - line), HasSubstr("keep the square's size"));

  const std::string source = dir.File("saturn.avi");
  TSampleVideoOptions options;
  options.Frames = 2;
  options.Width = 320;
  options.Height = 240;
  options.Colour = true;
  MakeSampleVideo(source, options);
  const ProcessResult r = Cli({"--three-pixel", "--radius", "60", source});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const Probe output = FfProbe(dir.File("saturn_vorlisk.avi"));
  // Twice the radius of 60, the same side as a run without --three-pixel gives.
  EXPECT_EQ(output.Width, 120);
  EXPECT_EQ(output.Height, 120);
  EXPECT_EQ(output.Frames, 2);
}
