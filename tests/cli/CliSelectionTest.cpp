// vorlisk-cli's frame selection: the options reach the batch run, and --json gives scripts one
// line per video on standard output while the log goes to standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/TerminalRunView.h"
#include "sample/SampleVideo.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// Runs the built program as a process of its own, so that its exit code, standard output and
// standard error can be checked apart.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

// Parsing throws on a line that is not JSON, so a log line that strays onto standard output fails
// the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(CliSelection, JsonGivesALinePerVideoAndTheLogGoesToStandardError) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 40;
  options.Width = 320;
  options.Height = 240;
  options.Seeing = true;
  const std::string a = dir.File("a.avi"), broken = dir.File("broken.avi");
  MakeSampleVideo(a, options);
  // This file exists but holds no video header, so it must end as "failed", unlike the absent
  // file, which ends as "missing".
  WriteAllBytes(broken, std::vector<std::uint8_t>(100, 'x'));
  const ProcessResult r =
      Cli({"--json", "--y800", "--radius", "48", "--keep-best", "25%", "--reject-partial",
           "--report", dir.File("{name}.csv"), a, dir.File("missing.avi"), broken});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Stderr, HasSubstr(a + "   Done 1/3!"));
  const std::vector<nlohmann::json> lines = JsonLines(r.Stdout);
  // Fatal on a mismatch, because the checks below index all three lines.
  ASSERT_EQ(lines.size(), 3u) << r.Stdout;

  const nlohmann::json& done = lines[0];
  EXPECT_EQ(done["source"], a);
  EXPECT_EQ(done["result"], "done");
  EXPECT_EQ(done["output"], dir.File("a_vorliskTiny.avi"));
  EXPECT_EQ(done["report"], dir.File("a.csv"));
  EXPECT_EQ(done["frames"], 40);
  EXPECT_TRUE(done["problem"].is_null());
  EXPECT_TRUE(done["seconds"].is_number());
  // Every frame is counted once, and the report has a row for each.
  int dropped = 0;
  for (const auto& [reason, count] : done["dropped"].items()) dropped += count.get<int>();
  EXPECT_EQ(done["kept"].get<int>() + dropped, 40);
  // Were all 40 frames ranked, 25% would keep 10 and cut 30. Frames dropped for other reasons
  // shift these numbers, so only their order is checked.
  EXPECT_GT(done["dropped"]["below-cut"].get<int>(), done["kept"].get<int>());
  const std::vector<std::uint8_t> report = ReadAllBytes(dir.File("a.csv"));
  // One heading line and 40 frame rows, each ended by a newline.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 41);

  EXPECT_EQ(lines[1]["result"], "missing");
  EXPECT_TRUE(lines[1]["output"].is_null());
  EXPECT_EQ(lines[2]["source"], broken);
  EXPECT_EQ(lines[2]["result"], "failed");
  EXPECT_FALSE(lines[2]["problem"].get<std::string>().empty());
  EXPECT_TRUE(lines[2]["report"].is_null());
  // The {name} in the report option would have become "broken" here; a source that fails leaves no
  // report under that name.
  EXPECT_FALSE(std::filesystem::exists(dir.File("broken.csv")));
}

// Names are written as they are, odd bytes and all (a name need not be UTF-8).
TEST(CliSelection, ASummaryLineIsJsonWhateverTheNames) {
  TFileSummary summary;
  // The quotes must come out escaped. The byte 0xFF is never valid in UTF-8 and is expected as EF
  // BF BD, the replacement character U+FFFD.
  summary.Source = "/data/\"jup\"\xff.avi";
  summary.Result = TFileResult::NoUsableFrames;
  summary.Frames = 3;
  // The fates add up to the 3 frames (2 partial, 1 without a centre), which leaves 0 kept.
  summary.Fates[static_cast<std::size_t>(TFrameFate::Partial)] = 2;
  summary.Fates[static_cast<std::size_t>(TFrameFate::NoCentre)] = 1;
  summary.Seconds = 0.0123456;
  // Comparing the whole text also pins the key order, the zero counts, null for the fields left
  // unset, and seconds rounded to three decimals (0.0123456 gives 0.012).
  EXPECT_EQ(FileSummaryJson(summary),
            "{\"source\":\"/data/\\\"jup\\\"\xEF\xBF\xBD.avi\",\"result\":\"no-usable-frames\","
            "\"output\":null,\"report\":null,\"frames\":3,\"kept\":0,\"dropped\":{\"unreadable\":0,"
            "\"no-centre\":1,\"near-edge\":0,\"partial\":2,\"below-cut\":0},\"seconds\":0.012,"
            "\"problem\":null}");
}

}  // namespace
