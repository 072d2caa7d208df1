/*
 * Turns the callbacks of a run into log lines, problem messages, JSON summaries and a progress
 * line redrawn in place. Other text is printed only after ClearProgress, so it never lands on a
 * drawn progress line, and the next ProcessMessages draws that line again. SelectedFiles resets
 * the file counter that SetCurrentFile advances, so it has to come first. SetFrameMax likewise
 * starts the clock from which SetFrameProgress works out the speed.
 */
#include "cli/TerminalRunView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>

namespace {

// The log lines of a file that went well; every other line tells of a problem.
bool IsProblemLine(const std::string& line) {
  // Matching is by wording, so a new kind of routine line counts as a problem, and is printed even
  // when quiet, until its text is added here.
  for (const char* good : {"   Processing file ", "   Saving new ", "   Done ", "   Writing the best ",
                           "   Decoding ", "   threshold ", "   Calibrated: "})
    if (line.find(good) != std::string::npos) return false;
  return true;
}

int TerminalWidth() {
  winsize size{};
  // One column is left free so that the line does not wrap; the erase sequence clears a single row
  // only.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
  return 79;
}

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string FileSummaryJson(const TFileSummary& summary) {
  // A default-constructed JSON value is null, which is how an absent name is written.
  const auto nameOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
  };
  // The ordered type writes keys in the order they are inserted here.
  nlohmann::ordered_json line;
  line["source"] = summary.Source;
  line["result"] = FileResultName(summary.Result);
  line["output"] = nameOrNull(summary.Output);
  line["report"] = nameOrNull(summary.Report);
  line["frames"] = summary.Frames;
  line["kept"] = summary.Count(TFrameFate::Kept);
  nlohmann::ordered_json dropped = nlohmann::ordered_json::object();
  for (const TFrameFate fate : {TFrameFate::Unreadable, TFrameFate::NoCentre, TFrameFate::NearEdge,
                                TFrameFate::Partial, TFrameFate::BelowCut})
    dropped[FrameFateName(fate)] = summary.Count(fate);
  line["dropped"] = dropped;
  // Kept to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
  line["seconds"] = std::round(summary.Seconds * 1000) / 1000;
  line["problem"] = nameOrNull(summary.Problem);
  line["notes"] = summary.Notes;
  line["clipped"] = summary.ClippedSamples;
  if (const TSettingsUsed& s = summary.Settings; s.Measured()) {
    nlohmann::ordered_json settings;
    settings["threshold"] = s.Threshold;
    // These three describe the threshold measurement, so they are left out when only the radius
    // was measured.
    if (s.ThresholdMeasured) {
      settings["of"] = s.FullScale;
      settings["sky"] = std::lround(s.Sky);
      settings["noise"] = std::lround(s.Noise);
    }
    settings["radius"] = s.Radius;
    nlohmann::ordered_json measured = nlohmann::ordered_json::array();
    if (s.ThresholdMeasured) measured.push_back("threshold");
    if (s.RadiusMeasured) measured.push_back("radius");
    settings["measured"] = measured;
    line["settings"] = settings;
  }
  // Names that are not valid UTF-8 are written with the bad bytes replaced, not refused.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TTerminalRunView::TTerminalRunView(TTerminalSettings settings, std::ostream& out, std::ostream& err)
    : FSettings(std::move(settings)), FOut(out), FErr(err) {
  // Gives CurrentFile an answer before the first SetCurrentFile.
  if (!FSettings.Files.empty()) FCurrentFile = FSettings.Files.front();
}

TTerminalRunView::~TTerminalRunView() {
  // An exception leaving a destructor would end the program, and a stream set to throw can raise
  // one here.
  try {
    ClearProgress();
  } catch (...) {
  }
}

std::vector<std::string> TTerminalRunView::SelectedFiles() {
  FProgress = {};
  FProgress.Files = static_cast<int>(FSettings.Files.size());
  return FSettings.Files;
}

void TTerminalRunView::SetCurrentFile(const std::string& path) {
  FCurrentFile = path;
  ++FProgress.File;
  FProgress.Frame = 0;
  FProgress.FrameMax = 0;
  FProgress.Fps = 0;
}

void TTerminalRunView::Problem(const std::string& text) {
  ClearProgress();
  FErr << "vorlisk-cli: " << text << std::endl;
}

// When quiet, only problem lines are printed, to standard error even without JSON. Two kinds of
// failure are followed by a reason from a callback; an unset callback or an empty reason adds
// nothing.
void TTerminalRunView::AddLogLine(const std::string& text) {
  const bool problem = IsProblemLine(text);
  if (!FSettings.Quiet) {
    ClearProgress();
    (FSettings.Json ? FErr : FOut) << text << std::endl;
  } else if (problem) {
    ClearProgress();
    FErr << text << std::endl;
  }
  if (!problem) return;
  std::function<std::string()> reason;
  if (text.find("   Failed opening file ") != std::string::npos) reason = RefusalReason;
  if (text.find("   No usable frames ") != std::string::npos) reason = NoFramesReason;
  if (reason) {
    if (const std::string why = reason(); !why.empty()) Problem(FCurrentFile + ": " + why);
  }
}

void TTerminalRunView::SetFrameMax(int value) {
  FProgress.FrameMax = value;
  FProgress.Frame = 0;
  FProgress.Fps = 0;
  FFileStart = TClock::now();
}

void TTerminalRunView::SetFrameProgress(int value) {
  FProgress.Frame = value;
  const double seconds = std::chrono::duration<double>(TClock::now() - FFileStart).count();
  // Very short times give wild rates, so Fps stays 0 for the first 0.2 seconds. Frames count from
  // 0: value 99 after 0.5 seconds is 100 / 0.5 = 200.
  if (seconds > 0.2) FProgress.Fps = (value + 1) / seconds;
}

void TTerminalRunView::ShowPreview(const TBitmap& crop) {
  FPreview.Assign(crop);
  FHasPreview = true;
}

void TTerminalRunView::ProcessMessages() {
  // FStopAnnounced is never reset, so the message and OnStop happen once per view, however often
  // this is called.
  if (StopWanted && StopWanted() && !FStopAnnounced) {
    FStopAnnounced = true;
    Problem("stopping after this frame; the unfinished output is removed");
    if (OnStop) OnStop();
  }
  DrawProgress(false);
}

void TTerminalRunView::ClearProgress() {
  // With progress off nothing is ever marked as shown, so no escape codes reach a redirected
  // stream.
  if (!FProgressShown) return;
  FErr << "\r\033[K" << std::flush;
  FProgressShown = false;
}

void TTerminalRunView::DrawProgress(bool force) {
  if (!FSettings.Progress || FProgress.Files == 0) return;
  const auto now = TClock::now();
  // The interval applies only while the line is on screen; after ClearProgress it is redrawn
  // without waiting.
  if (!force && FProgressShown && now - FLastDraw < kRedrawInterval) return;
  FLastDraw = now;
  // Erasing first keeps the tail of a longer previous line from showing.
  FErr << "\r\033[K" << FormatProgress(FProgress, TerminalWidth()) << std::flush;
  FProgressShown = true;
}

void TTerminalRunView::FileDone(const TFileSummary& summary) {
  if (!FSettings.Json) return;
  ClearProgress();
  // std::endl flushes, so a program reading the output gets each file's line as soon as it is
  // done.
  FOut << FileSummaryJson(summary) << std::endl;
}
