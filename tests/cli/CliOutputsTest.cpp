// Where vorlisk-cli puts its outputs: under every legal name, and never over a file that the run
// reads or wrote before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/ByteFile.h"
#include "sample/SampleVideo.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A short grey sample in which every frame has the planet well inside the field; another seed
// gives other pixels.
void SmallSample(const std::string& path, std::uint32_t seed = 1) {
  TSampleVideoOptions options;
  options.Frames = 3;
  options.Width = 160;
  options.Height = 128;
  options.Seed = seed;
  MakeSampleVideo(path, options);
}

}  // namespace

// The temporary name carries a unique part and ".part" on top of the final name; a final name
// near the 255-byte limit must still be written.
TEST(CliOutputs, ANameNearTheLengthLimitIsWritten) {
  TempDir dir;
  const std::string stem(236, 'j');
  const std::string source = dir.File(stem + ".avi");
  SmallSample(source);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // 248 to 255 bytes
  };
  const std::string bmp = std::string(251, 'p') + ".bmp", sample = std::string(251, 's') + ".avi";
  const Case cases[] = {
      {"colour video", {"--radius", "40", source}, stem + "_vorlisk.avi"},
      {"grey video", {"--y800", "--radius", "40", source}, stem + "_vorliskTiny.avi"},
      {"preview", {"--preview", dir.File(bmp), "--radius", "40", source}, bmp},
      {"sample", {"--make-sample", dir.File(sample), "--frames", "2"}, sample},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    EXPECT_TRUE(FileExists(dir.File(c.output)));
    std::filesystem::remove(dir.File(c.output));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{stem + ".avi"});
  }
}

// Nothing that a run reads or wrote is lost: an output whose usual name is taken by a source of
// the run or by an earlier output of the run goes to the next free numbered name, and says so.
TEST(CliOutputs, ABatchRunNeverWritesOverItsSourcesOrItsOwnOutputs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;             // folder-relative, run from the folder
    std::function<void(const TempDir&)> link;  // what stands in the way besides the sources
    std::vector<std::pair<std::string, std::string>> same;  // file, file with the same bytes
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"one name from two folders into one output folder",
       {"--output-dir", "out", "n1/jup.avi", "n2/jup.avi"},
       nullptr,
       {{"out/jup_vorlisk.avi", "ref/n1_vorlisk.avi"},
        {"out/jup-2_vorlisk.avi", "ref/n2_vorlisk.avi"}},
       {"n2/jup.avi   Output goes to out/jup-2_vorlisk.avi 2/2: out/jup_vorlisk.avi was written "
        "earlier in this run\n"}},
      {"one source twice, spelled differently",
       {"n1/jup.avi", "./n1/jup.avi", "n1//jup.avi"},
       nullptr,
       {{"n1/jup_vorlisk.avi", "ref/n1_vorlisk.avi"},
        {"n1/jup-2_vorlisk.avi", "ref/n1_vorlisk.avi"},
        {"n1/jup-3_vorlisk.avi", "ref/n1_vorlisk.avi"}},
       {"./n1/jup.avi   Output goes to ./n1/jup-2_vorlisk.avi 2/3: ",
        "n1//jup.avi   Output goes to n1//jup-3_vorlisk.avi 3/3: "}},
      {"an output name that is a later source",
       {"n2/jup.avi", "n2/jup_vorlisk.avi"},
       [](const TempDir& d) {
         std::filesystem::copy_file(d.File("n1/jup.avi"), d.File("n2/jup_vorlisk.avi"));
       },
       {{"n2/jup_vorlisk.avi", "n1/jup.avi"},
        {"n2/jup-2_vorlisk.avi", "ref/n2_vorlisk.avi"},
        {"n2/jup_vorlisk_vorlisk.avi", "ref/n1_vorlisk.avi"}},
       {"n2/jup.avi   Output goes to n2/jup-2_vorlisk.avi 1/2: n2/jup_vorlisk.avi is a source of "
        "this run\n"}},
      {"an output name that is a hard link to a source",
       {"n1/jup.avi", "n2/jup.avi"},
       [](const TempDir& d) {
         std::filesystem::create_hard_link(d.File("n2/jup.avi"), d.File("n1/jup_vorlisk.avi"));
       },
       {{"n1/jup_vorlisk.avi", "n2/jup.avi"}, {"n1/jup-2_vorlisk.avi", "ref/n1_vorlisk.avi"}},
       {"n1/jup.avi   Output goes to n1/jup-2_vorlisk.avi 1/2: "}},
      {"an output name that is a symbolic link to a source",
       {"n1/jup.avi", "n2/jup.avi"},
       [](const TempDir& d) {
         std::filesystem::create_symlink("../n2/jup.avi", d.File("n1/jup_vorlisk.avi"));
       },
       {{"n1/jup_vorlisk.avi", "n2/jup.avi"}, {"n1/jup-2_vorlisk.avi", "ref/n1_vorlisk.avi"}},
       {"n1/jup.avi   Output goes to n1/jup-2_vorlisk.avi 1/2: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"n1", "n2", "out", "ref"})
      std::filesystem::create_directory(dir.Path() / folder);
    SmallSample(dir.File("n1/jup.avi"), 1);
    SmallSample(dir.File("n2/jup.avi"), 2);
    // What each source gives when it is processed alone.
    for (const char* n : {"n1", "n2"}) {
      std::filesystem::copy_file(dir.File(std::string(n) + "/jup.avi"),
                                 dir.File(std::string("ref/") + n + ".avi"));
      ASSERT_EQ(Cli({"-q", "--radius", "40", dir.File(std::string("ref/") + n + ".avi")}).ExitCode,
                0);
    }
    if (c.link) c.link(dir);

    std::vector<std::string> args = {
        "sh",       "-c", "cd \"$0\" && exec \"$@\"", dir.Path().string(), VORLISK_CLI_PATH,
        "--radius", "40"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    for (const std::string& line : c.says) EXPECT_THAT(r.Stdout, HasSubstr(line));
    for (const auto& [file, likeFile] : c.same) {
      SCOPED_TRACE(file);
      ASSERT_TRUE(FileExists(dir.File(file)));
      EXPECT_TRUE(ReadAllBytes(dir.File(file)) == ReadAllBytes(dir.File(likeFile)));
    }
  }
}

// The bitmap of a preview never goes over the video it shows, under whatever name.
TEST(CliOutputs, APreviewIsNeverWrittenOverItsVideo) {
  TempDir dir;
  const std::string video = dir.File("v.avi");
  SmallSample(video);
  const std::vector<std::uint8_t> bytes = ReadAllBytes(video);
  std::filesystem::create_hard_link(video, dir.File("hard.avi"));
  std::filesystem::create_symlink("v.avi", dir.File("soft.avi"));
  for (const std::string& bmp :
       {video, dir.File("./v.avi"), dir.File("hard.avi"), dir.File("soft.avi")}) {
    SCOPED_TRACE(bmp);
    const ProcessResult r = Cli({"--preview", bmp, "--radius", "40", video});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_THAT(r.Stderr, HasSubstr(bmp + " is the video to preview"));
    EXPECT_TRUE(ReadAllBytes(video) == bytes);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("soft.avi")));
  EXPECT_EQ(std::filesystem::hard_link_count(video), 2u);
}
