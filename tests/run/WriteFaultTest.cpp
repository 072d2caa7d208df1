// Faults in the middle of a batch run: the output disk fills up, the output folder disappears or
// becomes read-only, the source is cut while it is read. Each time the file is reported failed,
// the next file is processed, nothing half-written appears under a final name, an earlier output
// of that name survives and no source is changed.
//
// Each case runs in a child process with a mount namespace of its own, so that the small tmpfs
// standing in for a full disk and the read-only bind mount vanish with it. Where the system
// allows no mounts, a file-size limit stands in for the full disk and permission bits for the
// read-only folder (they bind only a user other than root); what is left has to be skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "formats/tinyAvi.h"
#include "formats/tinyAviWriter.h"
#include "platform/ByteFile.h"
#include "run/CropSession.h"
#include "support/RecordingRunView.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

constexpr int ChildSkipped = 77;

// Runs `body` in a child process and returns its exit status (128 + the signal when killed).
int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A mount namespace of our own, whose mounts nobody else sees; false where that is not allowed.
bool EnterPrivateMountNamespace() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A grey capture of 240 × 200 frames with the planet well inside, written by our Y800 writer.
void WriteCapture(const std::string& path, int frames) {
  TTinyAviWriter writer;
  ASSERT_TRUE(writer.Open(path));
  TBitmap frame(240, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 240; ++x) {
      const bool lit = (x - 120) * (x - 120) + (y - 100) * (y - 100) <= 400;
      std::fill_n(frame.ScanLine(y) + 3 * x, 3, lit ? 210 : 4);
    }
  for (int f = 0; f < frames; ++f) writer.AddFrame(frame);
  writer.WriteIndex();
  writer.WriteHeader();
  ASSERT_TRUE(writer.Close());
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A run view that also says when a file's step begins.
struct TFaultView : RecordingRunView {
  std::function<void(const std::string&)> OnFileStart;
  void SetCurrentFile(const std::string& path) override {
    RecordingRunView::SetCurrentFile(path);
    if (OnFileStart) OnFileStart(path);
  }
};

enum class TFault { DiskFull, FolderRemoved, FolderRenamed, FolderReadOnly, SourceCut };

struct TFaultCase {
  const char* Name;
  TFault Fault;
  bool Y800;
  const char* Says;  // in the failed file's log line
  // The best quarter kept, the squares spooled beside the output until they are chosen.
  bool SpooledSquares = false;
};

void PrintTo(const TFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

const TFaultCase Cases[] = {
    {"DiskFullGrey", TFault::DiskFull, true, "No space left on device"},
    {"DiskFullColour", TFault::DiskFull, false, "No space left on device"},
    {"DiskFullSpooledSquares", TFault::DiskFull, true,
     "Cannot keep the frames' squares beside the output until the best are chosen: No space left "
     "on device",
     true},
    {"FolderRemovedGrey", TFault::FolderRemoved, true, "No such file or directory"},
    {"FolderRenamedColour", TFault::FolderRenamed, false, "No such file or directory"},
    {"FolderReadOnlyGrey", TFault::FolderReadOnly, true, ""},
    {"FolderReadOnlyColour", TFault::FolderReadOnly, false, ""},
    {"SourceCutGrey", TFault::SourceCut, true, "cut short while it was being read"},
    {"SourceCutColour", TFault::SourceCut, false, "cut short while it was being read"},
};

constexpr int FaultyFrames = 30;  // more than 1 MiB of output in either kind
constexpr int FaultAtFrame = 3;

class WriteFaultTest : public ::testing::TestWithParam<TFaultCase> {
 protected:
  // The whole case, in the child. Returns its exit status.
  int Run() {
    const TFaultCase& c = GetParam();
    const bool mounts = EnterPrivateMountNamespace();
    const bool root = ::geteuid() == 0;
    const fs::path out = dir.Path() / "out";
    const fs::path away = dir.Path() / "away";
    fs::create_directory(out);
    const std::string faulty = dir.File("faulty.avi"), next = dir.File("next.avi");
    WriteCapture(faulty, FaultyFrames);
    WriteCapture(next, 1);
    const std::vector<std::uint8_t> faultyBytes = ReadAllBytes(faulty);
    const std::vector<std::uint8_t> nextBytes = ReadAllBytes(next);

    if (c.Fault == TFault::DiskFull) {
      if (mounts) {
        if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=1m") != 0) return ChildSkipped;
      } else {
        // Writing past a file-size limit fails as a full disk does.
        const rlimit limit{1 << 20, 1 << 20};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return ChildSkipped;
      }
    }
    if (c.Fault == TFault::FolderReadOnly && !mounts && root) return ChildSkipped;

    const std::string suffix = c.Y800 ? "_vorliskTiny.avi" : "_vorlisk.avi";
    const std::string faultyOutput = "faulty" + suffix, nextOutput = "next" + suffix;
    WriteAllBytes((out / faultyOutput).string(), {'o', 'l', 'd'});

    TFaultView view;
    TCropSession session(view);
    session.OutputDir = out.string() + "/";
    view.Files = {faulty, next};
    view.Y800 = c.Y800;
    if (c.SpooledSquares) {
      session.KeepBestPercent = 25;
      session.SquareSpooling = TCropSession::TSquareSpooling::Always;
    }
    bool struck = false;
    view.OnProcessMessages = [&] {
      if (struck || view.Current != faulty || view.FrameProgress < FaultAtFrame) return;
      struck = true;
      switch (c.Fault) {
        case TFault::DiskFull:
          break;  // the disk fills up by itself
        case TFault::FolderRemoved:
          fs::remove_all(out);
          break;
        case TFault::FolderRenamed:
          fs::rename(out, away);
          break;
        case TFault::FolderReadOnly:
          if (mounts) {
            // The open output keeps its write access; new names and renames are refused.
            EXPECT_EQ(::mount(out.c_str(), out.c_str(), nullptr, MS_BIND, nullptr), 0);
            EXPECT_EQ(
                ::mount(nullptr, out.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                0);
          } else {
            fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
          }
          break;
        case TFault::SourceCut:
          fs::resize_file(faulty, faultyBytes.size() / 2);
          break;
      }
    };
    // The fault is undone before the next file, which must then be processed as usual.
    view.OnFileStart = [&](const std::string& path) {
      if (path != next) return;
      if (c.Fault == TFault::FolderRemoved || c.Fault == TFault::FolderRenamed)
        fs::create_directory(out);
      if (c.Fault == TFault::FolderReadOnly) {
        if (mounts)
          EXPECT_EQ(::umount2(out.c_str(), MNT_DETACH), 0);
        else
          fs::permissions(out, fs::perms::owner_all);
      }
    };
    session.Button1Click();

    EXPECT_TRUE(struck);
    const std::string failedLine = faulty + "   Failed 1/2: ";
    EXPECT_GE(view.Log.size(), 4u);
    if (view.Log.size() < 4) return 1;
    EXPECT_THAT(view.Log[1], ::testing::StartsWith(failedLine));
    EXPECT_THAT(view.Log[1], HasSubstr(c.Says));
    EXPECT_THAT(view.Log[1], ::testing::Not(HasSubstr(".part")));  // the user knows the final name
    EXPECT_EQ(view.Log.back(), next + "   Done 2/2!");
    EXPECT_EQ(session.LastRun().Failed, 1);
    EXPECT_EQ(session.LastRun().Done, 1);
    // The failed file's output is gone: it kept no frame, however many were written before.
    EXPECT_EQ(view.Summaries.size(), 2u);
    if (!view.Summaries.empty()) {
      EXPECT_EQ(view.Summaries[0].Result, TFileResult::Failed);
      EXPECT_EQ(view.Summaries[0].Count(TFrameFate::Kept), 0);
    }
    EXPECT_TRUE(view.ControlsEnabled);
    std::fprintf(stderr, "%s: %s\n", c.Name, view.Log[1].substr(failedLine.size()).c_str());

    // The earlier output survives where it was; nothing else of the failed file has a final name.
    const fs::path earlier = c.Fault == TFault::FolderRenamed ? away : out;
    if (c.Fault != TFault::FolderRemoved) {
      EXPECT_EQ(ReadAllBytes((earlier / faultyOutput).string()),
                (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    std::vector<std::string> expected = {nextOutput};
    if (c.Fault != TFault::FolderRemoved && c.Fault != TFault::FolderRenamed)
      expected.insert(expected.begin(), faultyOutput);
    std::vector<std::string> present = Entries(out);
    // A folder that refuses changes also refuses the removal of the unfinished file; it keeps
    // its temporary name, which says what it is.
    if (c.Fault == TFault::FolderReadOnly) {
      const auto part = std::find_if(present.begin(), present.end(), [&](const std::string& n) {
        return n.starts_with(faultyOutput + ".") && n.ends_with(".part");
      });
      EXPECT_NE(part, present.end());
      if (part != present.end()) present.erase(part);
    }
    EXPECT_EQ(present, expected);
    if (c.Fault == TFault::FolderRenamed) {
      std::vector<std::string> left = Entries(away);
      EXPECT_EQ(left.size(), 2u);  // the earlier output and the unfinished file under its
      EXPECT_THAT(left, ::testing::Contains(faultyOutput));  // temporary name
    }
    TTinyAvi reader;
    EXPECT_TRUE(reader.Open((out / nextOutput).string())) << reader.LastError();

    // The sources: read, never written (the cut one lost only what the test cut off).
    std::vector<std::uint8_t> expectedFaulty = faultyBytes;
    if (c.Fault == TFault::SourceCut) expectedFaulty.resize(faultyBytes.size() / 2);
    EXPECT_EQ(ReadAllBytes(faulty), expectedFaulty);
    EXPECT_EQ(ReadAllBytes(next), nextBytes);
    return ::testing::Test::HasFailure() ? 1 : 0;
  }

  TempDir dir;
};

}  // namespace

TEST_P(WriteFaultTest, FailsThatFileOnlyAndLosesNothing) {
  const int status = RunInChild([this] { return Run(); });
  if (status == ChildSkipped) GTEST_SKIP() << "this system allows neither mounts nor limits here";
  EXPECT_EQ(status, 0) << "the child's failures are printed above";
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });
