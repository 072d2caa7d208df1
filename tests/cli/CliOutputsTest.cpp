// Where vorlisk-cli puts its outputs: under every legal name, and never over a file that the run
// reads or wrote before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ByteFile.h"
#include "processing/SampleVideo.h"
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

// A short grey sample in which every frame has the planet well inside the field.
void SmallSample(const std::string& path) {
  TSampleVideoOptions options;
  options.Frames = 3;
  options.Width = 160;
  options.Height = 128;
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
