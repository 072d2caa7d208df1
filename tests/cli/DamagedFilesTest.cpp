// Every damaged capture through vorlisk-cli: it ends in time with status 0 or 1, says why it
// refuses, leaves the source as it was, leaves no half-written output and no sanitizer report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "formats/tinyAvi.h"
#include "platform/ByteFile.h"
#include "support/DamagedAvis.h"
#include "support/Process.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// What a run came to, read from the lines it prints. Done is the one outcome that goes with status
// 0 and an output file; the other three go with status 1, a reason and no output. Refused means
// that the file could not be opened, NoUsableFrames that it opened but gave nothing to write.
enum class TOutcome { Done, NoUsableFrames, Refused, Failed };

const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Done:
      return "done";
    case TOutcome::NoUsableFrames:
      return "no usable frames";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Failed:
      return "failed";
  }
  // The switch has no default, so a value outside the enum ends up here.
  return "?";
}

// One row of the table. Outcome decides which of the other fields count: for Done the frames are
// compared and Says is left empty, otherwise Says must appear in the printed reason and Frames is
// ignored.
struct TExpected {
  const char* Name;
  TOutcome Outcome;
  const char* Says;          // part of the reason printed when no output is written
  std::uint32_t Frames = 0;  // in the output when it is written
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TExpected. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const TExpected& expected, std::ostream* out) {
  *out << expected.Name;
}

using O = TOutcome;
// Rows may stand in any order, but their names must match the generated files exactly. The sizes
// in the reasons can be checked: a grey 96 x 96 frame holds 9216 bytes, while 200 x 96 needs
// 19200. A colour picture of 98 x 96 needs at least 98 x 3 x 96 = 28224, more than the 28032
// present. The height 2147483648 is the lowest 32-bit integer without its sign.
const TExpected Expectations[] = {
    {"avih-size-0", O::Refused, "the AVI main header is missing or damaged"},
    {"avih-size-max", O::Refused, "the AVI main header is missing or damaged"},
    // Headers that the AVI reader refuses and FFmpeg's reads past (the decoded path's frames).
    {"avih-streams-0", O::Done, "", 3},
    {"avih-streams-2", O::Done, "", 3},
    {"avih-streams-max", O::Done, "", 3},
    {"avih-streams-negative", O::Done, "", 3},
    {"avih-total-frames-0", O::NoUsableFrames, "the video holds no frames"},
    {"avih-total-frames-1", O::Done, "", 1},
    {"avih-total-frames-max", O::Done, "", 3},
    {"avih-width-height-0", O::Done, "", 3},
    {"avih-width-height-max", O::Done, "", 3},
    {"chunk-size-wraps-to-itself", O::Done, "", 3},
    {"colour-16-bit", O::Done, "", 2},  // 16-bit bitmaps: FFmpeg decodes them
    {"colour-height-negative", O::Done, "", 2},
    {"colour-main-width-odd", O::Done, "", 2},
    {"colour-width-7", O::NoUsableFrames, "no frame has a centre"},
    {"colour-width-larger", O::NoUsableFrames,
     "the frames hold 28032 bytes, fewer than a 98 x 96 picture needs"},
    {"compression-unknown", O::Done, "", 3},
    {"cut-after-avih-header", O::Refused, "the AVI main header is cut short"},
    {"cut-after-avih", O::Refused, "stream 1 has no stream list"},
    {"cut-after-first-entry", O::Done, "", 3},
    {"cut-after-frame-header", O::Refused, "the file has no index and no complete frame"},
    {"cut-after-frame", O::Done, "", 1},
    {"cut-after-hdrl-type", O::Refused, "the AVI main header is missing or damaged"},
    {"cut-after-hdrl", O::Refused, "the file has no index"},
    {"cut-after-idx1-header", O::Done, "", 3},
    {"cut-after-movi-type", O::Refused, "the file has no index and no complete frame"},
    {"cut-after-riff-size", O::Refused, "not an AVI file"},
    {"cut-after-riff-type", O::Refused, "the AVI file has no header list"},
    {"cut-after-strh-header", O::Refused, "stream 1 has no stream header"},
    {"cut-after-strh", O::Refused, "stream 1 has no format after its stream header"},
    {"cut-after-strl-type", O::Refused, "stream 1 has no stream header"},
    {"cut-before-idx1", O::Done, "", 3},
    {"cut-empty", O::Refused, "not an AVI file"},
    {"cut-in-avih", O::Refused, "the AVI main header is cut short"},
    {"cut-in-last-entry", O::Done, "", 3},
    {"cut-in-riff-header", O::Refused, "not an AVI file"},
    {"cut-in-strf", O::Refused, "the format of stream 1 is cut short"},
    {"frame-size-0", O::Done, "", 2},
    {"frame-size-max", O::Done, "", 2},
    {"grey-height-negative", O::Done, "", 3},
    {"handler-unknown", O::Done, "", 3},  // the handler FFmpeg passes over for the format
    {"hdrl-size-0", O::Done, "", 3},
    {"hdrl-size-3", O::Done, "", 3},
    {"hdrl-size-max", O::Done, "", 3},
    {"hdrl-size-past-end", O::Done, "", 3},
    {"height-0", O::Refused, "the frame size 96 x 0 is not usable"},
    {"height-1", O::NoUsableFrames, "no frame has a centre"},
    {"height-6", O::NoUsableFrames, "no frame has a centre"},
    {"height-7", O::NoUsableFrames, "no frame has a centre"},
    {"height-huge", O::Refused,
     "the frame size 96 x 2147483647 is too large (at most 65536 pixels a side)"},
    {"height-most-negative", O::Refused,
     "the frame size 96 x 2147483648 is too large (at most 65536 pixels a side)"},
    {"idx1-size-0", O::Done, "", 3},
    {"idx1-size-max", O::Done, "", 3},
    {"index-all-same-frame", O::Done, "", 3},
    {"index-at-itself", O::Done, "", 3},
    {"index-frames-overlap", O::Done, "", 2},
    {"index-into-headers", O::NoUsableFrames,
     "frame 2 holds 101058054 bytes instead of the 9216 of the video's frames"},
    {"index-no-frame-entries", O::NoUsableFrames, "the video holds no frames"},
    {"index-outside-file", O::Done, "", 3},
    {"index-relative-0", O::Done, "", 2},
    {"index-sizes-disagree", O::Done, "", 3},
    {"movi-cut-in-frame", O::Done, "", 1},
    {"movi-size-0", O::Done, "", 3},
    {"movi-size-4", O::Done, "", 3},
    {"movi-size-max", O::Done, "", 3},
    {"riff-size-0", O::Done, "", 3},
    {"riff-size-max", O::Done, "", 3},
    {"riff-size-wraps-to-start", O::Done, "", 3},
    {"stream-type-audio", O::Refused,
     "stream 1 is not a video stream; only files with video alone are read"},
    {"strf-size-0", O::Done, "", 3},
    {"strf-size-max", O::Done, "", 3},
    {"strh-size-0", O::Done, "", 3},
    {"strh-size-max", O::Done, "", 3},
    {"strl-size-0", O::Done, "", 3},
    {"strl-size-max", O::Done, "", 3},
    {"width-0", O::Refused, "the frame size 0 x 96 is not usable"},
    {"width-1", O::NoUsableFrames, "no frame has a centre"},
    {"width-6", O::NoUsableFrames, "no frame has a centre"},
    {"width-65536", O::NoUsableFrames,
     "the frames hold 9216 bytes, fewer than a 65536 x 96 picture needs"},
    {"width-7", O::NoUsableFrames, "no frame has a centre"},
    {"width-huge", O::Refused,
     "the frame size 2147483647 x 96 is too large (at most 65536 pixels a side)"},
    {"width-larger-than-frames", O::NoUsableFrames,
     "the frames hold 9216 bytes, fewer than a 200 x 96 picture needs"},
    {"width-negative", O::Refused, "the frame size -1 x 96 is not usable"},
    {"width-smaller-than-frames", O::NoUsableFrames, "no frame has a centre"},
};

const std::map<std::string, TBytes>& DamagedByName() {
  // Built on the first call and then shared by all tests of the process, so references into it
  // stay valid from one test to the next.
  static const std::map<std::string, TBytes> files = [] {
    std::map<std::string, TBytes> byName;
    // The name is copied and the bytes are moved, which avoids a second copy of each file. emplace
    // keeps the first entry when a name occurs twice.
    for (TDamagedAvi& avi : DamagedAvis()) byName.emplace(avi.Name, std::move(avi.Bytes));
    return byName;
  }();
  return files;
}

// Returns the rest of the line after the first occurrence of the prefix. With the prefix
// "vorlisk-cli: x.avi: ", the text "vorlisk-cli: x.avi: not an AVI file" followed by a line break
// gives "not an AVI file". A missing prefix gives an empty string, which the test treats as no
// reason given.
std::string AfterPrefix(const std::string& text, const std::string& prefix) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  // Without a line break, npos serves as the length and substr takes all that is left.
  return text.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size());
}

// Holds no state: each row of the table becomes a test of its own, which makes its own folder in
// the body.
class DamagedFileTest : public ::testing::TestWithParam<TExpected> {};

}  // namespace

// Compares the names in both directions, so a generated file without a row fails just as a row
// without a file does.
TEST(DamagedFiles, EveryDamagedFileHasAnExpectedOutcome) {
  std::vector<std::string> made, expected;
  for (const auto& [name, bytes] : DamagedByName()) made.push_back(name);
  for (const TExpected& e : Expectations) expected.push_back(e.Name);
  // The made names come out of a std::map and are already sorted; the table's need sorting by the
  // same string order before the two can be compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
  // Two empty lists would also be equal, so a minimum guards against a corpus that has shrunk
  // away.
  EXPECT_GE(made.size(), 30u);
}

TEST_P(DamagedFileTest, EndsCleanlyWithAClearOutcome) {
  const TExpected& expected = GetParam();
  const auto found = DamagedByName().find(expected.Name);
  // Stops here for an unknown name, because the next line reads through the iterator.
  ASSERT_NE(found, DamagedByName().end());
  const TBytes& bytes = found->second;
  TempDir dir;
  const std::string source = dir.File("capture.avi");
  WriteAllBytes(source, bytes);

  // Bounded: a hang is killed and fails the test.
  const ProcessResult r = RunProcess({VORLISK_CLI_PATH, "--radius", "40", source}, 60);
  // Any other status, such as that of a crash or a killed run, ends the test at once: the output
  // would say nothing reliable about the outcome.
  ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << "status " << r.ExitCode << "\n" << r.Stderr;
  EXPECT_THAT(r.Stderr, ::testing::Not(HasSubstr("Sanitizer")));
  // The undefined behaviour sanitizer reports a "runtime error" and by default lets the program
  // continue, so the exit status alone would not reveal it.
  EXPECT_THAT(r.Stderr, ::testing::Not(HasSubstr("runtime error")));
  EXPECT_EQ(ReadAllBytes(source), bytes) << "the source was changed";

  // Done is assumed until one of the failure lines is found. The check of the exit status after
  // these branches catches a run that failed without printing any of them.
  TOutcome outcome = TOutcome::Done;
  std::string says;
  if (r.Stdout.find("   Failed opening file 1/1!") != std::string::npos) {
    outcome = TOutcome::Refused;
    says = AfterPrefix(r.Stderr, "vorlisk-cli: " + source + ": ");
  } else if (r.Stdout.find("   No usable frames 1/1!") != std::string::npos) {
    outcome = TOutcome::NoUsableFrames;
    says = AfterPrefix(r.Stderr, "vorlisk-cli: " + source + ": ");
  } else if (r.Stdout.find("   Failed 1/1: ") != std::string::npos) {
    // Here the reason stands on the same line of standard output as the failure; for the two
    // outcomes above it is taken from standard error.
    outcome = TOutcome::Failed;
    says = AfterPrefix(r.Stdout, "   Failed 1/1: ");
  }
  EXPECT_EQ(r.ExitCode, outcome == TOutcome::Done ? 0 : 1);

  const std::string output = dir.File("capture_vorlisk.avi");
  std::uint32_t frames = 0;
  if (outcome == TOutcome::Done) {
    // The colour output keeps the source's timing: a skipped frame is an empty chunk there.
    TTinyAvi reader;
    EXPECT_TRUE(reader.Open(output)) << reader.LastError();
    TBitmap crop;
    // Only frames that the reader can return are counted, so an empty chunk adds nothing.
    // FrameCount alone would include the skipped ones.
    for (std::uint32_t f = 0; f < reader.FrameCount(); ++f)
      frames += reader.GetFrame(static_cast<std::int32_t>(f), crop) ? 1 : 0;
  }
  // The source and at most the finished output: nothing half-written under any name.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // Two entries with an output, otherwise the source alone.
  EXPECT_EQ(entries, outcome == TOutcome::Done ? 2u : 1u);

  // Prints one table row per file, before the outcome is compared, so that the row is there for a
  // mismatch too.
  std::printf(
      "| %s | %d | %s | %s |\n", expected.Name, r.ExitCode, OutcomeName(outcome),
      outcome == TOutcome::Done ? (std::to_string(frames) + " frames").c_str() : says.c_str());
  EXPECT_EQ(outcome, expected.Outcome) << OutcomeName(outcome) << ": " << r.Stdout << r.Stderr;
  // Branches on the expected outcome, not the actual one. If a file that should be refused is
  // processed after all, says is empty and both checks below fail as well.
  if (expected.Outcome == TOutcome::Done) {
    EXPECT_EQ(frames, expected.Frames);
  } else {
    EXPECT_THAT(says, HasSubstr(expected.Says));
    EXPECT_FALSE(says.empty()) << "no reason given";
  }
}

// Makes one test per row and names it after the damaged file, so a single case can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFileTest, ::testing::ValuesIn(Expectations),
                         [](const ::testing::TestParamInfo<TExpected>& info) {
                           std::string name = info.param.Name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names: "avih-size-0" becomes "avih_size_0".
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A frame that the reader refuses is reported with the reader's reason, not blamed on the
// threshold.
TEST(DamagedFiles, APreviewOfARefusedFrameGivesTheReadersReason) {
  struct Case {
    const char* name;
    std::vector<std::string> frame;  // empty: the preview's own choice, frame 0 at first
    const char* says;
  };
  // The braces in each text stand for the source's path, which is not known until the folder
  // exists. The last row passes no --frame, to show that the preview's own choice of frame reports
  // the same reason as an explicit one.
  const Case cases[] = {
      {"index-into-headers", {"--frame", "0"}, "frame 0 of {} cannot be read: frame 0 holds"},
      {"colour-width-larger",
       {"--frame", "1"},
       "frame 1 of {} cannot be read: the frames hold 28032 bytes, fewer than a 98 x 96 picture "
       "needs"},
      {"colour-width-larger", {}, "frame 0 of {} cannot be read: the frames hold 28032 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File("capture.avi"), bmp = dir.File("crop.bmp");
    WriteAllBytes(source, DamagedByName().at(c.name));
    std::vector<std::string> args = {VORLISK_CLI_PATH, "--preview", bmp, "--radius", "40"};
    // Adds nothing for a row with an empty frame list.
    args.insert(args.end(), c.frame.begin(), c.frame.end());
    args.push_back(source);
    const ProcessResult r = RunProcess(args, 60);
    EXPECT_EQ(r.ExitCode, 1);
    std::string says = c.says;
    // Each text must contain the braces: without them find returns npos and replace throws.
    says.replace(says.find("{}"), 2, source);
    EXPECT_THAT(r.Stderr, HasSubstr(says));
    EXPECT_THAT(r.Stderr, ::testing::Not(HasSubstr("threshold")));
    // A refused frame must not leave a bitmap behind, not even an empty one.
    EXPECT_FALSE(FileExists(bmp));
  }
}
