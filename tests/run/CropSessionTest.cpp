/*
 * Drives TCropSession through batch runs and previews on small grey videos generated in a
 * temporary folder. A RecordingRunView stands in for the window: a test sets its controls and file
 * list, calls Button1Click for a batch or Button3Click for a preview, then reads back the log, the
 * recorded calls, the output files and LastRun(). Outputs are reopened with TTinyAvi, so their
 * frame counts are checked as well as their names. After each test the fixture compares the
 * registered source files with the bytes noted for them.
 */
#include "run/CropSession.h"

#include "formats/FourCC.h"
#include "formats/tinyAvi.h"
#include "formats/tinyAviWriter.h"
#include "platform/ByteFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/RecordingRunView.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct Spot {
  int X, Y;
};

// A grey capture: dark frames with a bright disc at each given centre (none: nothing above any
// threshold), written by our Y800 writer.
void WriteGreyVideo(const std::string& path, const std::vector<std::optional<Spot>>& frames,
                    int width = 240, int height = 200) {
  // An ASSERT in a helper leaves the helper, not the test that called it: the test is marked as
  // failed but runs on.
  TTinyAviWriter writer;
  ASSERT_TRUE(writer.Open(path));
  TBitmap frame(width, height);
  for (const auto& spot : frames) {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = frame.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        // The disc has a radius of 10 pixels: a point 6 across and 8 down from the centre gives 36
        // + 64 = 100 and is still lit, while 7 and 8 give 113 and stay dark. An empty spot stops
        // the expression before it is dereferenced.
        const bool lit =
            spot && (x - spot->X) * (x - spot->X) + (y - spot->Y) * (y - spot->Y) <= 100;
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = lit ? 200 : 5;
      }
    }
    writer.AddFrame(frame);
  }
  // Index and header follow the last frame because both depend on how many frames were added.
  writer.WriteIndex();
  writer.WriteHeader();
  ASSERT_TRUE(writer.Close());
}

// Identical frames with the disc in the middle of the default 240 × 200 picture, so that each of
// them yields a centre and the output has as many frames as the source.
std::vector<std::optional<Spot>> PlanetFrames(int count) {
  return std::vector<std::optional<Spot>>(static_cast<std::size_t>(count), Spot{120, 100});
}

// Names without their folder, subfolders included but not entered. The iterator gives no fixed
// order, so sorting is what lets the tests compare the result with an exact list.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened counts as 0 frames, so expecting a count above zero also proves
// that the output exists and is readable.
std::uint32_t FramesIn(const std::string& path) {
  TTinyAvi reader;
  return reader.Open(path) ? reader.FrameCount() : 0;
}

// Shared set-up for the session tests. A file made through Source() is registered for the
// unchanged-bytes check; a test that writes its source by hand must add it to sources itself to
// get the same check.
class CropSessionTest : public ::testing::Test {
 protected:
  // Writes a source and remembers its bytes, which no run may change.
  std::string Source(const std::string& name, const std::vector<std::optional<Spot>>& frames) {
    const std::string path = dir.File(name);
    WriteGreyVideo(path, frames);
    sources.emplace_back(path, ReadAllBytes(path));
    return path;
  }
  // Runs after the test body, even when an ASSERT ended it early. Besides the sources it looks for
  // leftover ".part" files, but just in the top folder, because FolderEntries does not descend.
  void TearDown() override {
    for (const auto& [path, bytes] : sources) EXPECT_EQ(ReadAllBytes(path), bytes) << path;
    for (const auto& name : FolderEntries(dir.Path()))
      EXPECT_THAT(name, ::testing::Not(::testing::EndsWith(".part")));
  }

  // The order of these members matters: view is built before the session that refers to it and
  // destroyed after it, and dir outlives the session, which may still have a video open in it.
  TempDir dir;
  RecordingRunView view;
  TCropSession session{view};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sources;
};

}  // namespace

// The radius control counts in steps of four pixels (12 gives 48) and the levels control in
// hundredths (125 gives 1.25, which a float holds exactly). The preview is as wide as a crop,
// twice the radius: 96.
TEST_F(CropSessionTest, ReadSettingsCopiesTheControls) {
  view.Current = "/v/jup.avi";
  view.Radius = 12;
  view.Threshold = 44;
  view.Levels = 125;
  view.Y800 = true;
  session.ReadSettings();
  EXPECT_EQ(session.ImageRadius, 48);
  EXPECT_EQ(session.CenterThreshold, 44);
  EXPECT_EQ(session.LevelsFactor, 1.25f);
  EXPECT_EQ(session.SourceFileName, "/v/jup.avi");
  EXPECT_TRUE(session.Y800Output);
  EXPECT_EQ(view.CallsNamed("SetPreviewSize"), std::vector<std::string>{"SetPreviewSize(96)"});
}

// The exact list shows the order as well: the preview timer stops and the controls are locked
// before the selection is read, and nothing is logged or sent to a gauge.
TEST_F(CropSessionTest, AnEmptySelectionOnlyDisablesAndEnablesTheControls) {
  session.Button1Click();
  EXPECT_THAT(view.Calls, ElementsAre("StopPreviewTimer", "EnableControls(false)", "SelectedFiles",
                                      "EnableControls(true)"));
}

// A missing file keeps its place in the numbering, so the third file is reported as 3/3 and not
// 2/3. It gets a single line, without the "Processing" line of the others.
TEST_F(CropSessionTest, ThreeFilesWithTheSecondMissingAreLoggedInOrder) {
  const std::string a = Source("a.avi", PlanetFrames(3));
  const std::string b = dir.File("b.avi");
  const std::string c = Source("c.avi", PlanetFrames(2));
  view.Files = {a, b, c};
  view.Y800 = true;
  session.Button1Click();
  EXPECT_THAT(view.Log, ElementsAre(a + "   Processing file 1/3...", a + "   Saving new AVI 1/3...",
                                    a + "   Done 1/3!", b + "   File does not exist!",
                                    c + "   Processing file 3/3...", c + "   Saving new AVI 3/3...",
                                    c + "   Done 3/3!"));
  EXPECT_EQ(view.Status, c + "   Done 3/3!");
  EXPECT_EQ(view.Current, c);
  EXPECT_EQ(FramesIn(dir.File("a_vorliskTiny.avi")), 3u);
  EXPECT_EQ(FramesIn(dir.File("c_vorliskTiny.avi")), 2u);
  EXPECT_EQ(session.LastRun().Done, 2);
  EXPECT_EQ(session.LastRun().Missing, 1);
  EXPECT_TRUE(view.ControlsEnabled);
}

// Of the four frames one is dark and one has its disc at x = 20, too near the left edge for a
// centre, which leaves two crops to save.
TEST_F(CropSessionTest, FramesWithoutACentreAreSkippedButCountedAndNotShown) {
  view.Files = {Source("j.avi", {Spot{120, 100}, std::nullopt, Spot{20, 100}, Spot{121, 99}})};
  view.Y800 = true;
  session.ShowFrames = true;
  session.Button1Click();
  EXPECT_EQ(FramesIn(dir.File("j_vorliskTiny.avi")), 2u);
  // The gauge runs over frame indexes, so its maximum is the frame count less one. Progress
  // reports the indexes 0 to 3, with one extra 0 at the start and one extra 3 at the end.
  EXPECT_THAT(view.CallsNamed("SetFrameMax"), ElementsAre("SetFrameMax(3)"));
  EXPECT_THAT(view.CallsNamed("SetFrameProgress"),
              ElementsAre("SetFrameProgress(0)", "SetFrameProgress(0)", "SetFrameProgress(1)",
                          "SetFrameProgress(2)", "SetFrameProgress(3)", "SetFrameProgress(3)"));
  EXPECT_EQ(view.ProcessMessagesCount, 4 + 2);  // after every frame and every crop
  EXPECT_EQ(view.PreviewCount, 0);              // the batch run paints no crops
  // ShowFrames was on before the run and must be on again afterwards, although no crop was painted
  // in between.
  EXPECT_TRUE(session.ShowFrames);
}

TEST_F(CropSessionTest, AOneFrameFileSetsTheFrameGaugeMaximumToZero) {
  view.Files = {Source("one.avi", PlanetFrames(1))};
  session.Button1Click();
  EXPECT_THAT(view.CallsNamed("SetFrameMax"), ElementsAre("SetFrameMax(0)"));
  EXPECT_EQ(FramesIn(dir.File("one_vorlisk.avi")), 1u);
  EXPECT_EQ(session.LastRun().Done, 1);
}

// With CheckBox2 set the size is fixed at 640 × 480 whatever the radius. Otherwise the side is
// twice the radius in pixels, and a pixel radius is four times the position: 25 gives 2 × 100 =
// 200, and 10 gives 80.
TEST_F(CropSessionTest, TheColourWriterIsSizedByCheckBox2OrTheRadius) {
  struct Case {
    bool checkBox2;
    int radiusPosition;
    int width, height;
  };
  const std::string source = Source("s.avi", PlanetFrames(2));
  for (const Case c :
       {Case{true, 25, 640, 480}, Case{false, 25, 200, 200}, Case{false, 10, 80, 80}}) {
    SCOPED_TRACE(::testing::Message()
                 << "CheckBox2 " << c.checkBox2 << ", radius position " << c.radiusPosition);
    view.Files = {source};
    view.CheckBox2 = c.checkBox2;
    view.Radius = c.radiusPosition;
    // Removes the output of the previous round, so that the existence check below speaks for this
    // round. In the first round there is nothing to remove, which is not an error.
    std::filesystem::remove(dir.File("s_vorlisk.avi"));
    session.Button1Click();
    EXPECT_EQ(session.AviWriter1.Width, c.width);
    EXPECT_EQ(session.AviWriter1.Height, c.height);
    EXPECT_TRUE(FileExists(dir.File("s_vorlisk.avi")));
  }
}

// The box is ticked while a.avi is being processed. That file still ends as a colour output, and
// the new setting takes hold with b.avi, so one output never mixes two formats.
TEST_F(CropSessionTest, TheWriterIsChosenAtTheStartOfEachFile) {
  view.Files = {Source("a.avi", PlanetFrames(2)), Source("b.avi", PlanetFrames(2))};
  view.OnProcessMessages = [this] { view.Y800 = true; };  // ticked during the first file
  session.Button1Click();
  EXPECT_THAT(FolderEntries(dir.Path()),
              ElementsAre("a.avi", "a_vorlisk.avi", "b.avi", "b_vorliskTiny.avi"));
}

TEST_F(CropSessionTest, OutputsGoToTheOutputFolderWhenItIsSet) {
  std::filesystem::create_directory(dir.Path() / "out");
  view.Files = {Source("a.avi", PlanetFrames(1))};
  view.Y800 = true;
  session.OutputDir = dir.File("out") + "/";
  session.Button1Click();
  // The check for leftover ".part" files does not look into subfolders, so this exact list covers
  // the output folder.
  EXPECT_THAT(FolderEntries(dir.Path() / "out"), ElementsAre("a_vorliskTiny.avi"));
}

TEST_F(CropSessionTest, AFileTheReaderRefusesIsReportedAsFailedAndGetsNoOutput) {
  const std::string bad = dir.File("bad.avi");
  WriteAllBytes(bad, std::vector<std::uint8_t>(300, 'x'));
  // Written by hand rather than through Source(), so it is registered here for the check in
  // TearDown.
  sources.emplace_back(bad, ReadAllBytes(bad));
  const std::string good = Source("good.avi", PlanetFrames(1));
  view.Files = {bad, good};
  session.Button1Click();
  EXPECT_THAT(view.Log,
              ElementsAre(bad + "   Processing file 1/2...", bad + "   Failed opening file 1/2!",
                          good + "   Processing file 2/2...", good + "   Saving new AVI 2/2...",
                          good + "   Done 2/2!"));
  EXPECT_THAT(FolderEntries(dir.Path()), ElementsAre("bad.avi", "good.avi", "good_vorlisk.avi"));
  EXPECT_EQ(session.LastRun().Failed, 1);
}

// Covers two ways to end without a crop: frames that have no centre, and a video with no frames at
// all. Both must give the same message and leave no file behind, with either writer.
TEST_F(CropSessionTest, AFileWithoutUsableFramesLeavesNoOutput) {
  const std::string dark = Source("dark.avi", {std::nullopt, std::nullopt});
  // A capture whose header counts no frames: the reader opens it with none.
  const std::string empty = dir.File("empty.avi");
  WriteGreyVideo(empty, PlanetFrames(1));
  std::vector<std::uint8_t> bytes = ReadAllBytes(empty);
  // Offset 48 is 12 bytes of RIFF header, 12 of LIST header, 8 of avih chunk header and the four
  // 32-bit fields that precede this one (16 bytes).
  WriteLE32(&bytes[48], 0);  // dwTotalFrames
  WriteAllBytes(empty, bytes);
  sources.emplace_back(empty, bytes);
  view.Files = {dark, empty};
  for (const bool y800 : {false, true}) {
    SCOPED_TRACE(y800 ? "Y800" : "colour");
    // The view keeps adding to its records, so they are emptied before the second writer's round;
    // otherwise the size and positions checked below would be off.
    view.Log.clear();
    view.Calls.clear();
    view.Y800 = y800;
    session.Button1Click();
    ASSERT_EQ(view.Log.size(), 4u);
    EXPECT_EQ(view.Log[1], dark + "   No usable frames 1/2!");
    EXPECT_EQ(view.Log[3], empty + "   No usable frames 2/2!");
    // A maximum of frame count less one would be -1 for the video without frames; a minus sign in
    // the recorded call would give that away.
    for (const auto& call : view.CallsNamed("SetFrameMax"))
      EXPECT_THAT(call, ::testing::Not(HasSubstr("-")));
    EXPECT_THAT(FolderEntries(dir.Path()), ElementsAre("dark.avi", "empty.avi"));
  }
}

TEST_F(CropSessionTest, AnOutputFolderThatTakesNoFilesFailsEachFileAndTheRunGoesOn) {
  // An ordinary file takes the place of the folder, so creating anything beneath it fails, even
  // for a user whom file permissions do not hold back.
  WriteAllBytes(dir.File("plain"), {1});
  const std::string a = Source("a.avi", PlanetFrames(1));
  const std::string b = Source("b.avi", PlanetFrames(1));
  view.Files = {a, b};
  session.OutputDir = dir.File("plain") + "/";
  session.Button1Click();
  ASSERT_EQ(view.Log.size(), 4u);
  EXPECT_THAT(view.Log[1], StartsWith(a + "   Failed 1/2: Cannot create file '" +
                                      dir.File("plain/a_vorlisk.avi") + "'"));
  EXPECT_THAT(view.Log[3], StartsWith(b + "   Failed 2/2: "));
  EXPECT_EQ(view.Status, view.Log[3]);
  EXPECT_EQ(session.LastRun().Failed, 2);
  EXPECT_TRUE(view.ControlsEnabled);
}

// The stop request arrives while b.avi is at frame index 1 of 4. The existing output must keep its
// three bytes, which requires that a run does not touch the final name before the file is
// finished.
TEST_F(CropSessionTest, AStoppedRunFailsTheCurrentFileKeepsTheOldOutputAndStartsNoOther) {
  const std::string a = Source("a.avi", PlanetFrames(2));
  const std::string b = Source("b.avi", PlanetFrames(4));
  const std::string c = Source("c.avi", PlanetFrames(2));
  WriteAllBytes(dir.File("b_vorlisk.avi"), {'o', 'l', 'd'});
  view.Files = {a, b, c};
  view.OnProcessMessages = [&] {
    if (view.Current == b && view.FrameProgress == 1) session.RequestStop();
  };
  session.Button1Click();
  EXPECT_THAT(view.Log, ElementsAre(a + "   Processing file 1/3...", a + "   Saving new AVI 1/3...",
                                    a + "   Done 1/3!", b + "   Processing file 2/3...",
                                    b + "   Failed 2/3: Stopped on request"));
  EXPECT_EQ(ReadAllBytes(dir.File("b_vorlisk.avi")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(FileExists(dir.File("c_vorlisk.avi")));
  EXPECT_TRUE(session.LastRun().Stopped);
  EXPECT_EQ(view.FileProgress, 0);  // the stopped file is not shown as done
  EXPECT_TRUE(view.ControlsEnabled);
  EXPECT_TRUE(session.ShowFrames);

  // The next run starts afresh.
  view.OnProcessMessages = nullptr;
  view.Files = {c};
  session.Button1Click();
  EXPECT_TRUE(FileExists(dir.File("c_vorlisk.avi")));
  // If the request outlived the stopped run, this one would fail its file at once.
  EXPECT_FALSE(session.LastRun().Stopped);
  EXPECT_EQ(view.FileProgress, view.FileMax);
}

TEST_F(CropSessionTest, ASourceTruncatedInTheMiddleNeverCrashesTheRun) {
  const std::string whole = dir.File("whole.avi");
  WriteGreyVideo(whole, PlanetFrames(10));
  std::vector<std::uint8_t> bytes = ReadAllBytes(whole);
  // Half the bytes hold about half of the ten 48,000-byte frames, and the index, which was written
  // after the frames, is lost, while the header still announces ten.
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir.File("cut.avi");
  WriteAllBytes(cut, bytes);
  sources.emplace_back(cut, bytes);
  std::filesystem::remove(whole);
  const std::string after = Source("after.avi", PlanetFrames(1));
  view.Files = {cut, after};
  view.Y800 = true;
  session.Button1Click();
  // Guards the access to Log[1] below.
  ASSERT_GE(view.Log.size(), 2u);
  // The frames that are there may be saved; a damaged file may be refused or fail. Either way the
  // run goes on and a saved output holds only whole frames.
  if (view.Log[1] == cut + "   Saving new AVI 1/2...") {
    EXPECT_LT(FramesIn(dir.File("cut_vorliskTiny.avi")), 10u);
  } else {
    EXPECT_THAT(view.Log[1], StartsWith(cut + "   Failed "));
    EXPECT_FALSE(FileExists(dir.File("cut_vorliskTiny.avi")));
  }
  EXPECT_EQ(view.Log.back(), after + "   Done 2/2!");
}

TEST_F(CropSessionTest, AFullDiskFailsThatFileOnlyAndTheEarlierOutputSurvives) {
  const std::string big = Source("big.avi", PlanetFrames(12));
  const std::string small = Source("small.avi", PlanetFrames(1));
  WriteAllBytes(dir.File("big_vorliskTiny.avi"), {'o', 'l', 'd'});
  view.Files = {big, small};
  view.Y800 = true;
  // A file-size limit in a child process stands in for a full disk: writes past it fail.
  const auto runWithLimit = [&] {
    // The limit lets the single crop of small.avi through but not the twelve of big.avi. It is set
    // after the sources are written, because big.avi itself is larger, and in a child process,
    // because a lowered hard limit cannot normally be raised again. With SIGXFSZ ignored, an
    // oversized write returns an error instead of killing the process.
    const rlimit limit{150000, 150000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    session.Button1Click();
    // EXPECT_EXIT matches its pattern against the child's stderr, so the log has to be printed
    // there.
    for (const auto& line : view.Log) std::fprintf(stderr, "%s\n", line.c_str());
    // The exit skips TearDown in the child, so the results are checked here and passed on as the
    // exit code. Four folder entries, two sources and two outputs, leave no room for a partial
    // file.
    const bool ok = ReadAllBytes(dir.File("big_vorliskTiny.avi")).size() == 3 &&
                    FramesIn(dir.File("small_vorliskTiny.avi")) == 1 &&
                    FolderEntries(dir.Path()).size() == 4 && view.ControlsEnabled &&
                    session.LastRun().Failed == 1 && session.LastRun().Done == 1;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(
      runWithLimit(), ::testing::ExitedWithCode(0),
      "big.avi   Failed 1/2: Cannot write to file '[^']*/big_vorliskTiny.avi': File too large");
}

// SelectedFiles is called after the controls are disabled, so the exception passes through the
// session at a point where it must still enable them. The fixture's session is bound to its own
// view, hence the second one.
TEST_F(CropSessionTest, AnExceptionOutsideAFileReachesTheCallerWithTheControlsEnabled) {
  struct FailingView : RecordingRunView {
    std::vector<std::string> SelectedFiles() override { throw std::runtime_error("no list"); }
  } failing;
  TCropSession other(failing);
  EXPECT_THROW(other.Button1Click(), std::runtime_error);
  EXPECT_TRUE(failing.ControlsEnabled);
}

// A missing file is logged without a message box, and the frame index of -1 tells that no frame
// was picked.
TEST_F(CropSessionTest, APreviewOfAMissingFileOnlyLogsIt) {
  session.Button3Click();
  EXPECT_THAT(view.Log, ElementsAre("   File does not exist!"));
  EXPECT_TRUE(view.CallsNamed("ShowMessage").empty());
  EXPECT_EQ(session.LastPreviewFrame(), -1);
}

TEST_F(CropSessionTest, APreviewOfARefusedFileSaysSo) {
  view.Current = dir.File("bad.avi");
  WriteAllBytes(view.Current, std::vector<std::uint8_t>(100, 0));
  session.Button3Click();
  EXPECT_THAT(view.Messages, ::testing::Contains("failed opening file " + view.Current));
  EXPECT_EQ(view.PreviewCount, 0);
}

TEST_F(CropSessionTest, PreviewsFollowTheGeneratorSeededZero) {
  // Default-made optionals are empty, so the thousand frames are dark and give no crop.
  // LastPreviewFrame still reports the index drawn, which is what the list below pins down; it
  // holds for a new session and this frame count.
  std::vector<std::optional<Spot>> frames(1000);
  view.Current = dir.File("long.avi");
  WriteGreyVideo(view.Current, frames, 16, 16);
  std::vector<std::int32_t> shown;
  for (int i = 0; i < 5; ++i) {
    session.Button3Click();
    shown.push_back(session.LastPreviewFrame());
  }
  EXPECT_THAT(shown, ElementsAre(0, 31, 861, 202, 272));
}

TEST_F(CropSessionTest, APreviewShowsTheCropWithoutWritingIt) {
  view.Current = Source("p.avi", PlanetFrames(3));
  view.Radius = 10;
  session.Button3Click();
  EXPECT_EQ(view.PreviewCount, 1);
  EXPECT_EQ(view.LastPreview.Width(), 80);
  EXPECT_TRUE(session.ShowFrames);
  EXPECT_THAT(FolderEntries(dir.Path()), ElementsAre("p.avi"));
  // Index 2 is the last of three frames. It raises the preview count to 2, and the refused index 3
  // leaves it there.
  EXPECT_TRUE(session.PreviewFrame(2));
  EXPECT_EQ(session.LastPreviewFrame(), 2);
  EXPECT_FALSE(session.PreviewFrame(3));  // past the end: a message, no crop
  EXPECT_EQ(view.PreviewCount, 2);
  EXPECT_EQ(view.Messages.size(), 1u);
}

// The three videos have 3, 4 and 5 frames, so the frame count alone tells which one is open. Two
// names that differ in case must be two files here, so the test needs a case-sensitive file
// system.
TEST_F(CropSessionTest, APreviewReusesTheOpenVideoButNotANameThatDiffersInCase) {
  const std::string lower = Source("jup.avi", PlanetFrames(3));
  const std::string upper = Source("JUP.avi", PlanetFrames(5));
  view.Current = lower;
  session.Button3Click();
  EXPECT_EQ(session.Video.FrameCount(), 3u);

  // Replaced on disk: a preview that reused the open video still sees the old one.
  WriteGreyVideo(lower, PlanetFrames(4));
  // The test itself replaced this source, so the remembered bytes are renewed; lower is at the
  // front because it was made first.
  sources.front().second = ReadAllBytes(lower);
  session.Button3Click();
  EXPECT_EQ(session.Video.FrameCount(), 3u);

  view.Current = upper;
  session.Button3Click();
  EXPECT_EQ(session.Video.OpenFileName(), upper);
  EXPECT_EQ(session.Video.FrameCount(), 5u);
}
