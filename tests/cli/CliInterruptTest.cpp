// An interrupt during a batch run or while a sample is made stops it cleanly. Run in-process: the
// interrupt is made pending before the work starts, so the work meets it at its first frame, every
// time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "cli/CliApp.h"
#include "platform/ByteFile.h"
#include "sample/SampleVideo.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

TEST(CliInterrupt, StopsTheCurrentFileRemovesItsOutputAndStartsNoOther) {
  TempDir dir;
  TSampleVideoOptions options;
  options.Frames = 4;
  options.Width = 160;
  options.Height = 128;
  const std::string a = dir.File("a.avi"), b = dir.File("b.avi");
  MakeSampleVideo(a, options);
  MakeSampleVideo(b, options);

  sigset_t interrupt, old;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &old), 0);
  ::kill(::getpid(), SIGINT);
  std::ostringstream out, err;
  // The numbers given, so that no line of what was measured comes before the stop.
  const char* argv[] = {"vorlisk-cli", "--radius", "100", a.c_str(), b.c_str()};
  const int status = RunVorliskCli(5, argv, out, err, false);
  timespec none{0, 0};
  const bool stillPending = sigtimedwait(&interrupt, nullptr, &none) == SIGINT;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  EXPECT_FALSE(stillPending);  // the run took the interrupt
  EXPECT_EQ(status, kExitFailed);
  EXPECT_EQ(out.str(),
            a + "   Processing file 1/2...\n" + a + "   Failed 1/2: Stopped on request\n");
  EXPECT_THAT(err.str(), HasSubstr("stopping after this frame"));
  EXPECT_FALSE(FileExists(dir.File("a_vorlisk.avi")));
  EXPECT_FALSE(FileExists(dir.File("b_vorlisk.avi")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(CliInterrupt, StopsASampleAndRemovesItsUnfinishedFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string sample = dir.File("s.avi");
    sigset_t interrupt, old;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, signal);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &old), 0);
    ::kill(::getpid(), signal);
    std::ostringstream out, err;
    const char* argv[] = {"vorlisk-cli", "--make-sample", sample.c_str(), "--frames", "3"};
    const int status = RunVorliskCli(5, argv, out, err, false);
    timespec none{0, 0};
    const bool stillPending = sigtimedwait(&interrupt, nullptr, &none) == signal;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_FALSE(stillPending);
    EXPECT_EQ(status, kExitFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "vorlisk-cli: stopped; " + sample + " was not written\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
  }
}
