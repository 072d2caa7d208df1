// vorlisk-cli on videos that FFmpeg decodes, written by ffmpeg: the planet is centred, the squares
// hold exactly ffmpeg's own decode of the same frames (its grey for Y800, its colours, 16-bit
// samples for a 10-bit video in SER), the frames' times reach the SER output, and ffmpeg reads
// every output back. Damaged videos are refused or lose only their damaged frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/SerReader.h"
#include "support/FfmpegVideos.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

constexpr int Frames = 10;
constexpr int Radius = 40, Side = 2 * Radius;

struct TReportRow {
  int Frame = 0;
  std::string Fate;
  double X = 0, Y = 0;
  int Left = 0, Top = 0;
};

std::vector<TReportRow> ReadReport(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(lines, line);  // the heading
  std::vector<TReportRow> rows;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    std::vector<std::string> f;
    while (std::getline(fields, field, ',')) f.push_back(field);
    TReportRow row;
    row.Frame = std::stoi(f.at(0));
    row.Fate = f.at(1);
    if (row.Fate != "unreadable") {
      row.X = std::stod(f.at(2));
      row.Y = std::stod(f.at(3));
      row.Left = std::stoi(f.at(4));
      row.Top = std::stoi(f.at(5));
    }
    rows.push_back(row);
  }
  return rows;
}

// The square of `side` at (left, top) of frame `frame` in packed frames of pixelBytes a pixel;
// black beyond the picture.
std::string Square(const std::string& frames, int frame, int pixelBytes, int left, int top) {
  const std::size_t row = static_cast<std::size_t>(PlanetWidth) * pixelBytes;
  const std::size_t frameBytes = row * PlanetHeight;
  std::string square(static_cast<std::size_t>(Side) * Side * pixelBytes, '\0');
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) {
      const int sx = left + x, sy = top + y;
      if (sx < 0 || sy < 0 || sx >= PlanetWidth || sy >= PlanetHeight) continue;
      square.replace((static_cast<std::size_t>(y) * Side + x) * pixelBytes, pixelBytes,
                     frames.substr(frame * frameBytes + sy * row + sx * pixelBytes, pixelBytes));
    }
  return square;
}

struct TVideo {
  TempDir Dir;
  std::string Path;
  TVideo(const char* file, const std::vector<std::string>& options) : Path(Dir.File(file)) {
    const std::string master = Dir.File("master.nut");
    WritePlanetMaster(master, Frames);
    const std::string problem = Encode(master, Path, options);
    EXPECT_EQ(problem, "");
    std::filesystem::remove(master);
  }
};

ProcessResult RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), VORLISK_CLI_PATH);
  return RunProcess(args, 120);
}

// Each output: the option that asks for it, its name, the pixel format ffmpeg decodes both the
// output and the source's squares in, and how many of the frames compete (--keep-best).
TEST(CliDecoded, SquaresHoldFfmpegsDecodeOfTheSameFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> encoding;
    std::vector<std::string> options;
    const char* output;
    const char* pixelFormat;
    // What the output is read back in: ffmpeg takes the little-endian samples of a SER file as
    // big-endian when its byte-order field is 0, as capture programs write it (SER.md), and so
    // hands them over unchanged as big-endian.
    const char* outputPixelFormat;
    int pixelBytes;
    int kept;
  };
  const Case cases[] = {
      {"H.264 MP4 to Y800",
       "v.mp4",
       {"-c:v", "libx264"},
       {"--y800"},
       "v_vorliskTiny.avi",
       "gray",
       "gray",
       1,
       Frames},
      {"MJPEG AVI to colour",
       "v.avi",
       {"-c:v", "mjpeg", "-q:v", "3"},
       {},
       "v_vorlisk.avi",
       "bgr24",
       "bgr24",
       3,
       Frames},
      {"10-bit H.265 MKV to SER, the best half",
       "v.mkv",
       {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le"},
       {"--ser", "--keep-best", "50%"},
       "v_vorlisk.ser",
       "rgb48le",
       "rgb48be",
       6,
       Frames / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVideo video(c.file, c.encoding);
    const std::string report = video.Dir.File("r.csv");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--radius", std::to_string(Radius), "--report", report, video.Path});
    const ProcessResult r = RunCli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;

    const std::vector<TReportRow> rows = ReadReport(report);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Frames));
    const std::string source = FfmpegFrames(video.Path, c.pixelFormat);
    const std::string output = FfmpegFrames(video.Dir.File(c.output), c.outputPixelFormat);
    const std::size_t squareBytes = static_cast<std::size_t>(Side) * Side * c.pixelBytes;
    int written = 0;
    for (const TReportRow& row : rows) {
      SCOPED_TRACE(row.Frame);
      // The disc's centre, whatever its texture and the codec's losses make of its edge.
      EXPECT_NEAR(row.X, PlanetX(row.Frame), 1.0);
      EXPECT_NEAR(row.Y, PlanetY(row.Frame), 1.0);
      if (row.Fate != "kept") continue;
      ASSERT_GE(output.size(), (written + 1) * squareBytes);
      EXPECT_TRUE(output.substr(written * squareBytes, squareBytes) ==
                  Square(source, row.Frame, c.pixelBytes, row.Left, row.Top));
      ++written;
    }
    EXPECT_EQ(written, c.kept);
    EXPECT_EQ(output.size(), written * squareBytes);
  }
}

// Every output is centred on the luma: a colour output's squares lie where the Y800 output's do,
// not where the planet's green alone would put them.
TEST(CliDecoded, ColourOutputsAreCentredOnTheLuma) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TVideo video("v.mp4", {"-c:v", "libx264"});
  std::vector<std::vector<TReportRow>> reports;
  const std::pair<const char*, const char*> outputs[] = {
      {"--y800", "y800"}, {"--ser", "ser"}, {"--levels=1", "colour"}};
  for (const auto& [option, folder] : outputs) {
    const std::string report = video.Dir.File(std::string(folder) + ".csv");
    std::filesystem::create_directory(video.Dir.File(folder));
    const ProcessResult r = RunCli({option, "--radius", std::to_string(Radius), "--report", report,
                                    "--output-dir", video.Dir.File(folder), video.Path});
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    reports.push_back(ReadReport(report));
    ASSERT_EQ(reports.back().size(), static_cast<std::size_t>(Frames));
  }
  for (std::size_t k = 1; k < reports.size(); ++k)
    for (int f = 0; f < Frames; ++f) {
      EXPECT_EQ(reports[k][f].X, reports[0][f].X) << f;
      EXPECT_EQ(reports[k][f].Y, reports[0][f].Y) << f;
    }
}

// The frames' times from the container's creation time reach the SER output, frame by frame.
TEST(CliDecoded, SerOutputKeepsTheFramesTimes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TVideo video("v.mov", {"-c:v", "libx264", "-metadata", "creation_time=2024-03-01T21:30:00Z"});
  const ProcessResult r = RunCli({"--ser", "--radius", std::to_string(Radius), video.Path});
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
  TSerReader ser;
  ASSERT_TRUE(ser.Open(video.Dir.File("v_vorlisk.ser"))) << ser.LastError();
  ASSERT_EQ(ser.FrameCount(), static_cast<std::uint32_t>(Frames));
  const std::int64_t start = 621355968000000000 + std::int64_t{1709328600} * 10000000;
  ASSERT_EQ(ser.Times().size(), static_cast<std::size_t>(Frames));
  for (int f = 0; f < Frames; ++f) EXPECT_EQ(ser.Times()[f], start + f * 1000000) << f;
  EXPECT_EQ(ser.Texts().DateTimeUtc, start);
}

// A video cut short is refused with a clear reason and leaves nothing behind; a frame whose data
// is damaged is reported unreadable and the others are cut.
TEST(CliDecoded, DamagedVideos) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  {
    TVideo video("v.mp4", {"-c:v", "libx264"});
    std::vector<std::uint8_t> bytes = ReadAllBytes(video.Path);
    bytes.resize(bytes.size() / 2);  // the index, written last, is lost
    WriteAllBytes(video.Path, bytes);
    const ProcessResult r = RunCli({"--y800", video.Path});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_THAT(r.Stdout, HasSubstr("Failed opening file 1/1!"));
    EXPECT_THAT(r.Stderr, HasSubstr("FFmpeg cannot read it either"));
    EXPECT_EQ(ReadAllBytes(video.Path), bytes);
    EXPECT_FALSE(std::filesystem::exists(video.Dir.File("v_vorliskTiny.avi")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(video.Dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  {
    TVideo video("v.avi", {"-c:v", "mjpeg", "-q:v", "3"});
    std::vector<std::uint8_t> bytes = ReadAllBytes(video.Path);
    ASSERT_TRUE(DamageMjpegPicture(bytes, 2));
    WriteAllBytes(video.Path, bytes);
    const std::string report = video.Dir.File("r.csv");
    const ProcessResult r =
        RunCli({"--y800", "--radius", std::to_string(Radius), "--report", report, video.Path});
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout << r.Stderr;
    const std::vector<TReportRow> rows = ReadReport(report);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Frames));
    for (const TReportRow& row : rows) EXPECT_EQ(row.Fate, row.Frame == 2 ? "unreadable" : "kept");
    EXPECT_EQ(FfmpegFrames(video.Dir.File("v_vorliskTiny.avi"), "gray").size(),
              static_cast<std::size_t>(Frames - 1) * Side * Side);
  }
}

}  // namespace
