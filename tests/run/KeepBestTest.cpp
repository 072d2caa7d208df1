// Frame selection in the batch run, on captures with known seeing, cloud and drift (the sample
// maker knows how blurred, dim and whole every planet it drew is): the sharpest whole planets are
// kept, in time order or best first, for every kind of capture and output; the report accounts for
// every frame and its squares are the output's frames; nothing depends on the number of threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "formats/FrameDecode.h"
#include "formats/VideoFile.h"
#include "platform/ByteFile.h"
#include "run/CropSession.h"
#include "sample/SampleVideo.h"
#include "support/FfmpegVideos.h"
#include "support/Process.h"
#include "support/RankCorrelation.h"
#include "support/RecordingRunView.h"
#include "support/TempDir.h"

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TRow {
  std::int32_t Frame = 0;
  std::string Fate;
  double X = NAN, Y = NAN;
  bool Placed = false;  // left and top given
  std::int32_t Left = 0, Top = 0;
  double Quality = NAN;
  std::int32_t Rank = 0;
};

std::vector<TRow> ReadReport(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "frame,fate,centre_x,centre_y,left,top,quality,rank");
  std::vector<TRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    f.resize(8);
    const auto number = [](const std::string& text) {
      return text.empty() ? NAN : std::stod(text);
    };
    TRow row;
    row.Frame = std::stoi(f[0]);
    row.Fate = f[1];
    row.X = number(f[2]);
    row.Y = number(f[3]);
    row.Placed = !f[4].empty();
    if (row.Placed) {
      row.Left = std::stoi(f[4]);
      row.Top = std::stoi(f[5]);
    }
    row.Quality = number(f[6]);
    row.Rank = f[7].empty() ? 0 : std::stoi(f[7]);
    rows.push_back(row);
  }
  return rows;
}

// A capture with seeing: every frame blurred by its own amount, hot pixels, a thin cloud, a thick
// one, a knock to the edge and a drift partly out of the field.
TSampleVideoOptions Seeing(std::int32_t frames, int width = 640, int height = 480) {
  TSampleVideoOptions o;
  o.Frames = frames;
  o.Width = width;
  o.Height = height;
  o.Seeing = true;
  return o;
}

struct TSelection {
  TOutputKind Output = TOutputKind::Y800Avi;
  std::int64_t KeepFrames = 0;
  double KeepPercent = 25;
  bool BestFirst = false;
  bool RejectPartial = true;
  TBayerPattern Bayer = TBayerPattern::None;
  int Jobs = 1;
  int RadiusPosition = 25;
  std::string Report;  // "" for none
  TCropSession::TSquareSpooling Spooling = TCropSession::TSquareSpooling::Automatic;
  TImageFormat Images = TImageFormat::None;  // with Output Images
};

// One batch run over `files`.
struct TRun {
  explicit TRun(const std::vector<std::string>& files, const TSelection& s) {
    view.Files = files;
    view.Radius = s.RadiusPosition;
    view.Y800 = s.Output == TOutputKind::Y800Avi;
    view.Ser = s.Output == TOutputKind::Ser;
    view.Images = s.Images;
    session.SquareSpooling = s.Spooling;
    session.KeepBestFrames = s.KeepFrames;
    session.KeepBestPercent = s.KeepPercent;
    session.SortByQuality = s.BestFirst;
    session.RejectPartial = s.RejectPartial;
    session.BayerPattern = s.Bayer;
    session.Jobs = s.Jobs;
    session.ReportFile = s.Report;
    session.Button1Click();
  }
  RecordingRunView view;
  TCropSession session{view};
};

// Sample (x, y, plane) of a frame's stored bytes.
unsigned SampleAt(const TVideoLayout& layout, const std::vector<std::uint8_t>& frame, int x, int y,
                  int plane) {
  const int row = layout.BottomUp ? layout.Height - 1 - y : y;
  const std::uint8_t* p = frame.data() + static_cast<std::size_t>(row) * layout.RowStride +
                          static_cast<std::size_t>(x) * layout.Samples.PixelBytes() +
                          static_cast<std::size_t>(plane) * layout.Samples.SampleBytes;
  return layout.Samples.SampleBytes == 1 ? *p : StoredSample16(p, layout.Samples.BigEndian);
}

std::vector<std::uint8_t> FrameBytes(TVideoFile& video, std::int32_t frame) {
  std::vector<std::uint8_t> bytes(video.Layout().BytesNeeded);
  EXPECT_TRUE(video.ReadFrameBytes(frame, 0, bytes.size(), bytes.data())) << "frame " << frame;
  return bytes;
}

// Output frame k must be the source's square at the place the report gives the k-th frame written,
// sample for sample, black outside the source.
void ExpectOutputIsTheReportedSquares(const std::string& source, const std::string& output,
                                      const std::vector<TRow>& written, int side) {
  TVideoFile in, out;
  ASSERT_TRUE(in.Open(source)) << in.LastError();
  ASSERT_TRUE(out.Open(output)) << out.LastError();
  ASSERT_EQ(out.FrameCount(), written.size());
  const TVideoLayout& li = in.Layout();
  const TVideoLayout& lo = out.Layout();
  ASSERT_EQ(lo.Width, side);
  ASSERT_EQ(lo.Samples.PixelBytes(), li.Samples.PixelBytes());
  for (std::size_t k = 0; k < written.size(); ++k) {
    const TRow& row = written[k];
    ASSERT_TRUE(row.Placed);
    const std::vector<std::uint8_t> source = FrameBytes(in, row.Frame);
    const std::vector<std::uint8_t> square = FrameBytes(out, static_cast<std::int32_t>(k));
    int wrong = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (int plane = 0; plane < li.Samples.Planes(); ++plane) {
          const int sx = row.Left + x, sy = row.Top + y;
          const bool inside = sx >= 0 && sy >= 0 && sx < li.Width && sy < li.Height;
          const unsigned expected = inside ? SampleAt(li, source, sx, sy, plane) : 0;
          wrong += SampleAt(lo, square, x, y, plane) != expected;
        }
    EXPECT_EQ(wrong, 0) << "output frame " << k << " (source frame " << row.Frame << ")";
  }
}

// What a report says about the truth of its capture.
struct TJudgement {
  int Competing = 0, Kept = 0;
  int CutKept = 0, CutNotDropped = 0, LostKept = 0, NotSharpKept = 0;
  int WholeFlaggedPartial = 0, Whole = 0;
  double Spearman = 0, DimmedSpearman = 0;
  bool TimeOrder = true;
};

TJudgement Judge(const TSampleVideo& sample, const std::vector<TRow>& rows) {
  TJudgement j;
  std::vector<double> scores, sharpness, dimScores, dimSharpness, blurs;
  for (const TRow& r : rows) {
    const TSampleVideo::TPlanet planet = sample.PlanetAt(r.Frame);
    const bool whole = sample.PlanetWhole(r.Frame), lost = sample.PlanetLost(r.Frame);
    j.Competing += r.Fate == "kept" || r.Fate == "below-cut";
    if (whole && !lost) blurs.push_back(planet.Blur);
    if (whole) ++j.Whole;
    j.WholeFlaggedPartial += whole && r.Fate == "partial";
    if (!whole) j.CutNotDropped += r.Fate == "kept" || r.Fate == "below-cut";
    if (whole && !lost && !std::isnan(r.Quality)) {
      scores.push_back(r.Quality);
      sharpness.push_back(-planet.Blur);
      if (planet.Brightness >= 0.25 && planet.Brightness <= 0.75) {
        dimScores.push_back(r.Quality);
        dimSharpness.push_back(-planet.Blur);
      }
    }
  }
  std::sort(blurs.begin(), blurs.end());
  const double sharpLimit = blurs[blurs.size() * 2 / 5 - 1];
  std::int32_t last = -1;
  for (const TRow& r : rows) {
    if (r.Fate != "kept") continue;
    ++j.Kept;
    j.CutKept += !sample.PlanetWhole(r.Frame);
    j.LostKept += sample.PlanetLost(r.Frame);
    j.NotSharpKept += sample.PlanetAt(r.Frame).Blur > sharpLimit;
    j.TimeOrder = j.TimeOrder && r.Frame > last;
    last = r.Frame;
  }
  j.Spearman = SpearmanCorrelation(scores, sharpness);
  if (dimScores.size() > 2) j.DimmedSpearman = SpearmanCorrelation(dimScores, dimSharpness);
  return j;
}

std::vector<TRow> KeptRows(const std::vector<TRow>& rows, bool bestFirst) {
  std::vector<TRow> kept;
  for (const TRow& r : rows)
    if (r.Fate == "kept") kept.push_back(r);
  if (bestFirst)
    std::sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.Rank < b.Rank; });
  return kept;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Done when: a capture with bad seeing, a cloud and a drift out of the field gives the sharpest
// whole planets in time order, and a report that accounts for every frame.
TEST(KeepBest, ACaptureWithSeeingCloudAndDriftGivesItsSharpestWholePlanetsInTimeOrder) {
  TempDir dir;
  const TSampleVideoOptions options = Seeing(200);
  const std::string source = dir.File("jup.avi");
  MakeSampleVideo(source, options);
  TSelection s;
  s.Report = dir.File("{name}.csv");
  const TRun run({source}, s);
  ASSERT_EQ(run.session.LastRun().Done, 1);

  const std::vector<TRow> rows = ReadReport(dir.File("jup.csv"));
  ASSERT_EQ(rows.size(), 200u);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].Frame, static_cast<int>(i));
  const TJudgement j = Judge(TSampleVideo(options), rows);
  EXPECT_EQ(j.Kept, (j.Competing + 3) / 4);
  EXPECT_EQ(j.CutKept + j.CutNotDropped, 0) << "a planet cut by the edge competed";
  EXPECT_LE(j.WholeFlaggedPartial, j.Whole * 2 / 100);
  EXPECT_EQ(j.LostKept, 0) << "a planet hidden by cloud was kept";
  EXPECT_EQ(j.NotSharpKept, 0) << "a kept frame is not among the sharpest 40 %";
  EXPECT_GE(j.Spearman, 0.8);
  EXPECT_GE(j.DimmedSpearman, 0.8);
  EXPECT_TRUE(j.TimeOrder);
  ExpectOutputIsTheReportedSquares(source, dir.File("jup_vorliskTiny.avi"), KeptRows(rows, false),
                                   200);

  // The run view heard every frame as it was cut, the cut, the frames below it again with their
  // rank, and the file's counts: those of the report.
  const RecordingRunView& view = run.view;
  ASSERT_EQ(view.Verdicts.size(), 200u + (j.Competing - j.Kept));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(view.Verdicts[i].Index, i);
  for (std::size_t i = 200; i < view.Verdicts.size(); ++i) {
    const TFrameVerdict& v = view.Verdicts[i];
    EXPECT_EQ(v.Fate, TFrameFate::BelowCut);
    EXPECT_EQ(v.Rank, rows[v.Index].Rank);
  }
  double lowestKept = INFINITY;
  for (const TRow& r : rows)
    if (r.Fate == "kept") lowestKept = std::min(lowestKept, r.Quality);
  EXPECT_THAT(view.Cuts, ElementsAreArray({lowestKept}));
  ASSERT_EQ(view.Summaries.size(), 1u);
  const TFileSummary& summary = view.Summaries[0];
  EXPECT_EQ(summary.Result, TFileResult::Done);
  EXPECT_EQ(summary.Frames, 200);
  EXPECT_EQ(summary.Output, dir.File("jup_vorliskTiny.avi"));
  EXPECT_EQ(summary.Report, dir.File("jup.csv"));
  for (std::size_t fate = 0; fate < kFrameFates; ++fate) {
    const char* name = FrameFateName(static_cast<TFrameFate>(fate));
    EXPECT_EQ(summary.Fates[fate],
              std::count_if(rows.begin(), rows.end(), [&](auto& r) { return r.Fate == name; }))
        << name;
  }
  EXPECT_THAT(FolderEntries(dir.Path()),
              ElementsAreArray({"jup.avi", "jup.csv", "jup_vorliskTiny.avi"}));
}

// Every kind of capture is judged on what the centring sees (the grey, the green, a mosaic's 2 × 2
// cells) and cut where the report says.
TEST(KeepBest, EveryKindOfCaptureKeepsItsSharpestWholePlanetsCutWhereTheReportSays) {
  struct Case {
    const char* name;
    bool colour, ser;
    TBayerPattern mosaic, named;
    TOutputKind output;
  };
  const Case cases[] = {
      {"8-bit grey AVI", false, false, TBayerPattern::None, TBayerPattern::None,
       TOutputKind::Y800Avi},
      {"24-bit colour AVI", true, false, TBayerPattern::None, TBayerPattern::None,
       TOutputKind::Ser},
      {"12-bit mono SER", false, true, TBayerPattern::None, TBayerPattern::None, TOutputKind::Ser},
      {"RAW16 RGGB SER", false, true, TBayerPattern::RGGB, TBayerPattern::None, TOutputKind::Ser},
      {"RAW8 GBRG stored as grey AVI", false, false, TBayerPattern::GBRG, TBayerPattern::GBRG,
       TOutputKind::Y800Avi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TSampleVideoOptions options = Seeing(60);
    options.Colour = c.colour;
    options.Ser = c.ser;
    options.Mosaic = c.mosaic;
    const std::string source = dir.File(c.ser ? "cap.ser" : "cap.avi");
    MakeSampleVideo(source, options);
    TSelection s;
    s.Output = c.output;
    s.Bayer = c.named;
    s.Jobs = 3;
    s.Report = dir.File("cap.csv");
    const TRun run({source}, s);
    ASSERT_EQ(run.session.LastRun().Done, 1);
    const std::vector<TRow> rows = ReadReport(dir.File("cap.csv"));
    ASSERT_EQ(rows.size(), 60u);
    const TJudgement j = Judge(TSampleVideo(options), rows);
    EXPECT_EQ(j.Kept, (j.Competing + 3) / 4);
    EXPECT_EQ(j.CutKept + j.CutNotDropped, 0) << "a planet cut by the edge competed";
    EXPECT_EQ(j.LostKept + j.NotSharpKept, 0);
    EXPECT_GE(j.Spearman, 0.8);
    for (const TRow& r : rows)
      if (r.Placed && c.mosaic != TBayerPattern::None) {
        EXPECT_EQ(r.Left % 2, 0) << "frame " << r.Frame;
        EXPECT_EQ(r.Top % 2, 0) << "frame " << r.Frame;
      }
    const std::string output =
        dir.File(c.output == TOutputKind::Ser ? "cap_vorlisk.ser" : "cap_vorliskTiny.avi");
    ExpectOutputIsTheReportedSquares(source, output, KeptRows(rows, false), 200);
  }
}

// Best first: the frames go out by rank, a SER output's times with them; in time order the times
// are those of the kept frames in order.
TEST(KeepBest, SerOutputKeepsTheTimesOfTheKeptFramesInTheOrderWritten) {
  TempDir dir;
  TSampleVideoOptions options = Seeing(60, 320, 240);
  options.Ser = true;
  options.Mosaic = TBayerPattern::BGGR;
  const std::string source = dir.File("raw.ser");
  MakeSampleVideo(source, options);
  TVideoFile in;
  ASSERT_TRUE(in.Open(source));
  const std::vector<std::int64_t> times = in.Times();
  ASSERT_EQ(times.size(), 60u);
  for (const bool bestFirst : {false, true}) {
    SCOPED_TRACE(bestFirst ? "best first" : "time order");
    TSelection s;
    s.Output = TOutputKind::Ser;
    s.KeepFrames = 10;
    s.BestFirst = bestFirst;
    s.RadiusPosition = 12;
    s.Report = dir.File("r.csv");
    const TRun run({source}, s);
    ASSERT_EQ(run.session.LastRun().Done, 1);
    const std::vector<TRow> written = KeptRows(ReadReport(dir.File("r.csv")), bestFirst);
    ASSERT_EQ(written.size(), 10u);
    for (std::size_t k = 0; bestFirst && k < written.size(); ++k)
      EXPECT_EQ(written[k].Rank, static_cast<int>(k + 1));
    TVideoFile out;
    ASSERT_TRUE(out.Open(dir.File("raw_vorlisk.ser")));
    std::vector<std::int64_t> expected;
    for (const TRow& r : written) expected.push_back(times[static_cast<std::size_t>(r.Frame)]);
    EXPECT_EQ(out.Times(), expected);
    out.Close();
    ExpectOutputIsTheReportedSquares(source, dir.File("raw_vorlisk.ser"), written, 96);
  }
}

// The colour video keeps its timing: frames left out leave empty places (ffprobe sees each kept
// frame at its time); written best first there is no timing, and no empty place.
TEST(KeepBest, AColourVideoKeepsEmptyPlacesForFramesLeftOutUnlessWrittenBestFirst) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir;
  const std::string source = dir.File("c.avi");
  MakeSampleVideo(source, Seeing(60, 320, 240));
  for (const bool bestFirst : {false, true}) {
    SCOPED_TRACE(bestFirst ? "best first" : "time order");
    TSelection s;
    s.Output = TOutputKind::ColourAvi;
    s.KeepFrames = 7;
    s.BestFirst = bestFirst;
    s.RadiusPosition = 12;
    s.Report = dir.File("r.csv");
    const TRun run({source}, s);
    ASSERT_EQ(run.session.LastRun().Done, 1);
    std::vector<std::string> expected;
    const std::vector<TRow> written = KeptRows(ReadReport(dir.File("r.csv")), bestFirst);
    for (std::size_t k = 0; k < written.size(); ++k)
      expected.push_back(std::to_string(bestFirst ? static_cast<int>(k) : written[k].Frame));
    const ProcessResult probe =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "packet=pts,size", "-of", "csv=p=0", dir.File("c_vorlisk.avi")});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Stderr;
    std::vector<std::string> withData;
    std::stringstream lines(probe.Stdout);
    for (std::string line; std::getline(lines, line);)
      if (line.substr(line.find(',') + 1) != "0")
        withData.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(withData, expected);
  }
}

// Threads never change a byte of the output or the report, whatever is kept and in which order.
TEST(KeepBest, OneAndEightThreadsGiveTheSameBytes) {
  TempDir dir;
  const std::string avi = dir.File("g.avi");
  MakeSampleVideo(avi, Seeing(60, 320, 240));
  TSampleVideoOptions raw = Seeing(60, 320, 240);
  raw.Ser = true;
  raw.Mosaic = TBayerPattern::RGGB;
  const std::string ser = dir.File("r.ser");
  MakeSampleVideo(ser, raw);
  struct Case {
    const char* name;
    std::string source;
    TOutputKind output;
    bool bestFirst;
    std::string outputName;
  };
  const Case cases[] = {
      {"colour AVI", avi, TOutputKind::ColourAvi, false, "g_vorlisk.avi"},
      {"colour AVI best first", avi, TOutputKind::ColourAvi, true, "g_vorlisk.avi"},
      {"Y800 AVI", avi, TOutputKind::Y800Avi, false, "g_vorliskTiny.avi"},
      {"SER", ser, TOutputKind::Ser, false, "r_vorlisk.ser"},
      {"SER best first", ser, TOutputKind::Ser, true, "r_vorlisk.ser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> outputs[2], reports[2];
    for (const int jobs : {1, 8}) {
      TSelection s;
      s.Output = c.output;
      s.BestFirst = c.bestFirst;
      s.Jobs = jobs;
      s.RadiusPosition = 12;
      s.Report = dir.File("r.csv");
      const TRun run({c.source}, s);
      ASSERT_EQ(run.session.LastRun().Done, 1);
      outputs[jobs == 8] = ReadAllBytes(dir.File(c.outputName));
      reports[jobs == 8] = ReadAllBytes(dir.File("r.csv"));
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << "outputs differ";
    EXPECT_TRUE(reports[0] == reports[1]) << "reports differ";
  }
}

// A video that costs a decode to read again keeps its squares in a spool during the first pass
// instead: the output and the report are byte for byte those of a second read, for every form the
// squares take (8-bit grey, a colour AVI's rows, samples of 8 and 16 bits), in time order and best
// first, with frames left out as partial or unreadable on the way.
TEST(KeepBest, SpooledSquaresGiveTheBytesOfASecondRead) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string master = dir.File("master.nut");
  WritePlanetMaster(master, 24);
  const std::string h264 = dir.File("h.mp4"), deep = dir.File("d.mkv");
  ASSERT_EQ(Encode(master, h264, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "");
  ASSERT_EQ(Encode(master, deep, {"-c:v", "ffv1", "-pix_fmt", "yuv420p10le"}), "");
  const std::string avi = dir.File("g.avi");
  MakeSampleVideo(avi, Seeing(40, 320, 240));
  // An MJPEG AVI whose third frame cannot be decoded.
  const std::string damaged = dir.File("m.avi");
  ASSERT_EQ(Encode(master, damaged, {"-c:v", "mjpeg", "-q:v", "3"}), "");
  std::vector<std::uint8_t> bytes = ReadAllBytes(damaged);
  ASSERT_TRUE(DamageMjpegPicture(bytes, 2));
  WriteAllBytes(damaged, bytes);
  struct Case {
    const char* name;
    std::string source;
    TOutputKind output;
    TImageFormat images;
    bool bestFirst;
    std::string outputName;
  };
  const Case cases[] = {
      {"H.264 to Y800", h264, TOutputKind::Y800Avi, TImageFormat::None, false, "h_vorliskTiny.avi"},
      {"H.264 to colour, best first", h264, TOutputKind::ColourAvi, TImageFormat::None, true,
       "h_vorlisk.avi"},
      {"H.264 to SER", h264, TOutputKind::Ser, TImageFormat::None, false, "h_vorlisk.ser"},
      {"10-bit FFV1 to SER, best first", deep, TOutputKind::Ser, TImageFormat::None, true,
       "d_vorlisk.ser"},
      {"10-bit FFV1 to PNG images", deep, TOutputKind::Images, TImageFormat::Png, false,
       "d_vorlisk"},
      {"grey AVI to colour", avi, TOutputKind::ColourAvi, TImageFormat::None, false,
       "g_vorlisk.avi"},
      {"damaged MJPEG AVI to Y800", damaged, TOutputKind::Y800Avi, TImageFormat::None, false,
       "m_vorliskTiny.avi"},
  };
  using TSpooling = TCropSession::TSquareSpooling;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> outputs, reports;
    for (const TSpooling spooling : {TSpooling::Never, TSpooling::Always}) {
      TSelection s;
      s.Output = c.output;
      s.Images = c.images;
      s.KeepPercent = 50;
      s.BestFirst = c.bestFirst;
      s.Jobs = 3;
      s.RadiusPosition = 12;
      s.Spooling = spooling;
      s.Report = dir.File("r.csv");
      const TRun run({c.source}, s);
      ASSERT_EQ(run.session.LastRun().Done, 1);
      std::vector<std::uint8_t> bytes;
      if (c.output == TOutputKind::Images) {
        for (const std::string& name : FolderEntries(dir.File(c.outputName))) {
          const std::vector<std::uint8_t> image = ReadAllBytes(dir.File(c.outputName + "/" + name));
          bytes.insert(bytes.end(), name.begin(), name.end());
          bytes.insert(bytes.end(), image.begin(), image.end());
        }
        std::filesystem::remove_all(dir.File(c.outputName));
      } else {
        bytes = ReadAllBytes(dir.File(c.outputName));
      }
      outputs.push_back(bytes);
      reports.push_back(ReadAllBytes(dir.File("r.csv")));
      EXPECT_GT(run.view.Summaries[0].Count(TFrameFate::Kept), 0);
      if (c.source == damaged) {
        EXPECT_EQ(run.view.Summaries[0].Count(TFrameFate::Unreadable), 1);
      }
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << "outputs differ";
    EXPECT_TRUE(reports[0] == reports[1]) << "reports differ";
  }
}

// Whether a run spools the squares or reads the frames again is the source's to say: a decoded
// video costs a decode to read again (joined or not), a stored capture little.
TEST(KeepBest, OnlyCapturesThatCostADecodeToReadAgainAreSpooled) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string master = dir.File("master.nut");
  WritePlanetMaster(master, 4);
  const std::string h264 = dir.File("h.mp4");
  ASSERT_EQ(Encode(master, h264, {"-c:v", "libx264"}), "");
  const std::string avi = dir.File("g.avi"), ser = dir.File("s.ser");
  MakeSampleVideo(avi, Seeing(4, 320, 240));
  TSampleVideoOptions serOptions = Seeing(4, 320, 240);
  serOptions.Ser = true;
  MakeSampleVideo(ser, serOptions);
  struct Case {
    std::vector<std::string> parts;
    bool costly;
  };
  const Case cases[] = {
      {{h264}, true}, {{avi}, false}, {{ser}, false}, {{h264, h264}, true}, {{avi, avi}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts.size() == 1 ? c.parts[0] : c.parts[0] + " + " + c.parts[1]);
    TVideoFile video;
    ASSERT_TRUE(c.parts.size() == 1 ? video.Open(c.parts[0]) : video.Open(c.parts))
        << video.LastError();
    EXPECT_EQ(video.CostlyToReadAgain(), c.costly);
  }
}

// The report is an output like the video: it never goes over a source, the video or an earlier
// output of the run, and it takes its name only when complete.
TEST(KeepBest, TheReportNeverGoesOverASourceOrAnotherOutputOfTheRun) {
  struct Case {
    const char* name;
    std::string pattern;  // in the test's folder
    std::vector<std::string> reports;
    std::vector<std::string> logged;  // why a report went elsewhere
  };
  const Case cases[] = {
      {"named as the source", "{name}.avi", {"a-2.avi", "b-2.avi"}, {"is a source", "is a source"}},
      {"named as the video",
       "{name}_vorliskTiny.avi",
       {"a_vorliskTiny-2.avi", "b_vorliskTiny-2.avi"},
       {"is the video's name", "is the video's name"}},
      {"one name for two videos", "r.csv", {"r.csv", "r-2.csv"}, {"written earlier in this run"}},
      {"an earlier run's report is replaced",
       "old.csv",
       {"old.csv", "old-2.csv"},
       {"written earlier in this run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi");
    MakeSampleVideo(a, Seeing(12, 320, 240));
    std::filesystem::copy_file(a, b);
    const std::vector<std::uint8_t> sourceBytes = ReadAllBytes(a);
    WriteAllBytes(dir.File("old.csv"), {'o', 'l', 'd'});
    TSelection s;
    s.RadiusPosition = 12;
    s.Report = dir.File(c.pattern);
    const TRun run({a, b}, s);
    EXPECT_EQ(run.session.LastRun().Done, 2);
    EXPECT_EQ(ReadAllBytes(a), sourceBytes);
    EXPECT_EQ(ReadAllBytes(b), sourceBytes);
    for (const std::string& report : c.reports)
      EXPECT_EQ(ReadReport(dir.File(report)).size(), 12u) << report;
    std::vector<std::string> notes;
    for (const std::string& line : run.view.Log)
      if (line.find("   Report goes to ") != std::string::npos) notes.push_back(line);
    ASSERT_EQ(notes.size(), c.logged.size());
    for (std::size_t k = 0; k < notes.size(); ++k) EXPECT_THAT(notes[k], HasSubstr(c.logged[k]));
    for (const std::string& name : FolderEntries(dir.Path()))
      EXPECT_THAT(name, Not(EndsWith(".part")));
  }
}

// A file that fails or is stopped leaves no output, no report and no temporary file (the verdicts
// waiting for the ranking included).
TEST(KeepBest, FailuresAndStopsLeaveNothingBehind) {
  using TSpooling = TCropSession::TSquareSpooling;
  struct Case {
    const char* name;
    std::string report;  // "" for the usual
    int stopAtMessage;   // 0: never
    double keepPercent;
    TSpooling spooling;
  };
  const Case cases[] = {
      {"a report folder that does not exist", "missing/r.csv", 0, 25, TSpooling::Never},
      {"stopped in the first pass", "", 10, 25, TSpooling::Never},
      {"stopped while writing the kept frames", "", -1, 25, TSpooling::Never},
      {"stopped without a selection", "", 10, 100, TSpooling::Never},
      {"squares spooled, stopped in the first pass", "", 10, 25, TSpooling::Always},
      {"squares spooled, stopped while writing the kept frames", "", -1, 25, TSpooling::Always},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File("s.avi");
    MakeSampleVideo(source, Seeing(30, 320, 240));
    RecordingRunView view;
    TCropSession session{view};
    view.Files = {source};
    view.Radius = 12;
    view.Y800 = true;
    session.KeepBestPercent = c.keepPercent;
    session.SquareSpooling = c.spooling;
    session.ReportFile = dir.File(c.report.empty() ? "r.csv" : c.report);
    int messages = 0;
    view.OnProcessMessages = [&] {
      const bool writing =
          !view.Log.empty() && view.Log.back().find("   Writing the best ") != std::string::npos;
      if (++messages == c.stopAtMessage || (c.stopAtMessage < 0 && writing)) session.RequestStop();
    };
    session.Button1Click();
    ASSERT_EQ(view.Summaries.size(), 1u);
    EXPECT_EQ(view.Summaries[0].Result, TFileResult::Failed);
    EXPECT_TRUE(view.Summaries[0].Output.empty());
    EXPECT_THAT(FolderEntries(dir.Path()), ElementsAreArray({"s.avi"}));
  }
}

// A file whose planets are all cut by the edge has no output, but a report that says why.
TEST(KeepBest, WhenEveryPlanetIsCutByTheEdgeTheReportSaysSo) {
  TempDir dir;
  // At threshold 0 the sky counts too: the "planet" is the whole frame, which touches every edge.
  const std::string source = dir.File("s.avi");
  MakeSampleVideo(source, Seeing(8, 320, 240));
  RecordingRunView view;
  TCropSession session{view};
  view.Files = {source};
  view.Radius = 12;
  view.Threshold = 0;
  session.RejectPartial = true;
  session.ReportFile = dir.File("r.csv");
  session.Button1Click();
  EXPECT_EQ(session.LastRun().NoUsableFrames, 1);
  const std::vector<TRow> rows = ReadReport(dir.File("r.csv"));
  ASSERT_EQ(rows.size(), 8u);
  for (const TRow& r : rows) EXPECT_EQ(r.Fate, "partial") << "frame " << r.Frame;
  EXPECT_THAT(FolderEntries(dir.Path()), ElementsAreArray({"r.csv", "s.avi"}));
  ASSERT_EQ(view.Summaries.size(), 1u);
  EXPECT_EQ(view.Summaries[0].Result, TFileResult::NoUsableFrames);
  EXPECT_EQ(view.Summaries[0].Count(TFrameFate::Partial), 8);
}

}  // namespace
