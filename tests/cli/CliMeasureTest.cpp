// vorlisk-cli without numbers: the threshold and the square measured on each capture, on
// realistic captures whose true centres are known; and the planet's own region with numbers given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sample/SampleVideo.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args);
}

struct TRow {
  std::string Fate;
  double X = 0, Y = 0;
  int Left = 0, Top = 0;
};

// The report's rows by frame, and its note line ("" without one).
std::map<int, TRow> ReadReport(const std::string& fileName, std::string& note) {
  std::ifstream in(fileName);
  std::map<int, TRow> rows;
  std::string line;
  note.clear();
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      note = line.substr(2);
      continue;
    }
    if (line.rfind("frame,", 0) == 0) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    fields.resize(8);
    TRow row;
    row.Fate = fields[1];
    if (row.Fate == "kept") {
      row.X = std::stod(fields[2]);
      row.Y = std::stod(fields[3]);
      row.Left = std::stoi(fields[4]);
      row.Top = std::stoi(fields[5]);
    }
    rows[std::stoi(fields[0])] = row;
  }
  return rows;
}

TEST(CliMeasure, EveryKindOfCaptureIsFramedWithoutNumbers) {
  using sample_detail::TScene;
  struct Case {
    std::string Name;
    TScene Scene;
    double PlanetRadius;  // 0: the scene's own
    TBayerPattern Mosaic;
    bool Ser;
  };
  // Small frames and few of them; every event of the sample still happens (a cloud that hides
  // the object, a bump that leaves a sliver of it, a thin cloud, a drift partly out of the field).
  const Case cases[] = {
      {"a dim 40-pixel planet, 16-bit, a sky with a pedestal and a gradient, a hot column and "
       "faint moons",
       TScene::Dim, 0, TBayerPattern::None, true},
      {"Jupiter in a 16-bit raw colour mosaic", TScene::Jupiter, 60, TBayerPattern::RGGB, true},
      {"a full Moon, 8-bit", TScene::Moon, 100, TBayerPattern::None, false},
      {"Saturn with rings near saturation", TScene::Saturn, 40, TBayerPattern::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TSampleVideoOptions options;
    options.Frames = 50;
    options.Width = 320;
    options.Height = 240;
    options.Scene = c.Scene;
    options.PlanetRadius = c.PlanetRadius;
    options.Mosaic = c.Mosaic;
    options.Ser = c.Ser;
    const std::string video = dir.File(c.Ser ? "capture.ser" : "capture.avi");
    MakeSampleVideo(video, options);
    const ProcessResult r = Cli({"--json", "--report", dir.File("report.csv"), video});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

    std::string note;
    const std::map<int, TRow> rows = ReadReport(dir.File("report.csv"), note);
    ASSERT_EQ(rows.size(), 50u);
    const nlohmann::json json = nlohmann::json::parse(r.Stdout);
    const int radius = json["settings"]["radius"];
    EXPECT_EQ(radius % 4, 0);
    const double side = 2.0 * radius;

    const TSampleVideo truth(options);
    int whole = 0, wholeKept = 0;
    double largest = 0;
    for (const auto& [frame, row] : rows) {
      SCOPED_TRACE(frame);
      const TSampleVideo::TPlanet planet = truth.PlanetAt(frame);
      largest = std::max({largest, 2 * planet.HalfWidth, 2 * planet.HalfHeight});
      if (truth.PlanetLost(frame)) {
        EXPECT_NE(row.Fate, "kept") << "a frame without the planet";
        continue;
      }
      if (!truth.PlanetWhole(frame)) continue;
      ++whole;
      if (row.Fate != "kept") continue;
      ++wholeKept;
      EXPECT_NEAR(row.X, planet.X, 1.5);
      EXPECT_NEAR(row.Y, planet.Y, 1.5);
      // Columns Left .. Left + side − 1 cover Left − 0.5 .. Left + side − 0.5; a mosaic's square
      // starts on an even column and row, up to a pixel from where it would lie.
      const double slack = c.Mosaic != TBayerPattern::None ? 2.5 : 1.5;
      EXPECT_NEAR(row.Left + side / 2 - 0.5, planet.X, slack);
      EXPECT_NEAR(row.Top + side / 2 - 0.5, planet.Y, slack);
      EXPECT_GE(planet.X - planet.HalfWidth, row.Left - 0.5);
      EXPECT_LE(planet.X + planet.HalfWidth, row.Left + side - 0.5);
      EXPECT_GE(planet.Y - planet.HalfHeight, row.Top - 0.5);
      EXPECT_LE(planet.Y + planet.HalfHeight, row.Top + side - 0.5);
    }
    EXPECT_GE(wholeKept, 0.98 * whole);
    EXPECT_GT(whole, 40);
    EXPECT_LE(side, 1.5 * largest + 16);
    EXPECT_THAT(note, HasSubstr(", measured"));
  }
}

TEST(CliMeasure, TheLogTheJsonAndTheReportSayWhatWasMeasured) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 20;
  options.Ser = true;
  options.Scene = sample_detail::TScene::Dim;
  const std::string video = dir.File("dim.ser");
  MakeSampleVideo(video, options);
  const ProcessResult r = Cli({"--json", "--report", dir.File("r.csv"), video});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  const nlohmann::json settings = nlohmann::json::parse(r.Stdout)["settings"];
  const std::string line = "threshold " + settings["threshold"].dump() + " of 65535 (sky " +
                           settings["sky"].dump() + ", noise " + settings["noise"].dump() +
                           "), radius " + settings["radius"].dump() + ", measured";
  EXPECT_THAT(r.Stderr, HasSubstr(video + "   " + line + "\n"));
  EXPECT_EQ(settings["measured"], nlohmann::json::array({"threshold", "radius"}));
  EXPECT_THAT(line, MatchesRegex("threshold [0-9]+ of 65535 \\(sky [0-9]+, noise [0-9]+\\), "
                                 "radius [0-9]+, measured"));
  std::string note;
  ReadReport(dir.File("r.csv"), note);
  EXPECT_EQ(note, line);

  // Numbers given: nothing measured, nothing said.
  const ProcessResult given =
      Cli({"--json", "--threshold", "30", "--radius", "100", "--report", dir.File("g.csv"), video});
  EXPECT_THAT(given.Stderr, Not(HasSubstr("measured")));
  EXPECT_FALSE(nlohmann::json::parse(given.Stdout).contains("settings"));
  ReadReport(dir.File("g.csv"), note);
  EXPECT_EQ(note, "");
}

// With the numbers given, a frame whose planet is hidden by cloud but whose hot pixels lie above
// the threshold gives no centre, and a frame whose planet shows among hot pixels is centred on the
// planet.
TEST(CliMeasure, WithNumbersGivenHotPixelsMakeNoCentre) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 40;
  options.Width = 320;
  options.Height = 240;
  options.Seeing = true;
  const std::string video = dir.File("night.avi");
  MakeSampleVideo(video, options);
  const ProcessResult r =
      Cli({"--quiet", "--threshold", "30", "--radius", "60", "--report", dir.File("r.csv"), video});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::string note;
  const std::map<int, TRow> rows = ReadReport(dir.File("r.csv"), note);
  const TSampleVideo truth(options);
  int clouded = 0;
  for (const auto& [frame, row] : rows) {
    SCOPED_TRACE(frame);
    const TSampleVideo::TPlanet planet = truth.PlanetAt(frame);
    if (truth.PlanetLost(frame) && planet.Brightness < 0.1) {
      ++clouded;
      EXPECT_EQ(row.Fate, "no-centre");
    } else if (row.Fate == "kept" && truth.PlanetWhole(frame)) {
      EXPECT_NEAR(row.X, planet.X, 2.0);
      EXPECT_NEAR(row.Y, planet.Y, 2.0);
    }
  }
  EXPECT_GT(clouded, 0);
}

}  // namespace
