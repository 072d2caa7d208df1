/*
 * Stands in for the window: a getter notes the call and returns a public field the test has set, a
 * setter notes the call and stores the value. Some fields serve both ways, so a value set by the
 * run is what the run reads back later.
 */
#include "support/RecordingRunView.h"

// An empty argument leaves no parentheses, so SetStatus("") is noted as plain "SetStatus".
void RecordingRunView::Record(const std::string& name, const std::string& argument) {
  Calls.push_back(argument.empty() ? name : name + "(" + argument + ")");
}

std::vector<std::string> RecordingRunView::CallsNamed(const std::string& name) const {
  std::vector<std::string> found;
  // The opening parenthesis in the prefix keeps a name from matching a longer one: "SetFile" does
  // not find "SetFileProgress(5)".
  for (const auto& call : Calls)
    if (call == name || call.rfind(name + "(", 0) == 0) found.push_back(call);
  return found;
}

std::vector<std::string> RecordingRunView::SelectedFiles() {
  Record("SelectedFiles");
  return Files;
}
std::string RecordingRunView::CurrentFile() {
  Record("CurrentFile");
  return Current;
}
void RecordingRunView::SetCurrentFile(const std::string& path) {
  Record("SetCurrentFile", path);
  // Overwrites the scripted answer, so CurrentFile returns this path from now on.
  Current = path;
}
int RecordingRunView::RadiusPosition() {
  Record("RadiusPosition");
  return Radius;
}
int RecordingRunView::ThresholdPosition() {
  Record("ThresholdPosition");
  return Threshold;
}
int RecordingRunView::LevelsPosition() {
  Record("LevelsPosition");
  return Levels;
}
bool RecordingRunView::Y800Checked() {
  Record("Y800Checked");
  return Y800;
}
bool RecordingRunView::CheckBox2Checked() {
  Record("CheckBox2Checked");
  return CheckBox2;
}
void RecordingRunView::SetStatus(const std::string& text) {
  Record("SetStatus", text);
  Status = text;
}
void RecordingRunView::AddLogLine(const std::string& text) {
  Record("AddLogLine", text);
  Log.push_back(text);
}
void RecordingRunView::SetFileProgress(int value) {
  Record("SetFileProgress", std::to_string(value));
  FileProgress = value;
}
int RecordingRunView::FileProgressMax() {
  Record("FileProgressMax");
  return FileMax;
}
void RecordingRunView::SetFrameMax(int value) {
  Record("SetFrameMax", std::to_string(value));
  // FrameProgressMax answers with this field; FileMax, by contrast, changes only when the test
  // sets it.
  FrameMax = value;
}
void RecordingRunView::SetFrameProgress(int value) {
  Record("SetFrameProgress", std::to_string(value));
  FrameProgress = value;
}
int RecordingRunView::FrameProgressMax() {
  Record("FrameProgressMax");
  return FrameMax;
}
void RecordingRunView::SetPreviewSize(int side) {
  Record("SetPreviewSize", std::to_string(side));
}
void RecordingRunView::ShowPreview(const TBitmap& crop) {
  // Only the size goes into the call list, such as "ShowPreview(80x80)"; the pixels go to
  // LastPreview, which holds the latest crop alone.
  Record("ShowPreview", std::to_string(crop.Width()) + "x" + std::to_string(crop.Height()));
  LastPreview.Assign(crop);
  ++PreviewCount;
}
void RecordingRunView::EnableControls(bool enabled) {
  Record("EnableControls", enabled ? "true" : "false");
  ControlsEnabled = enabled;
}
void RecordingRunView::StopPreviewTimer() {
  Record("StopPreviewTimer");
}
void RecordingRunView::Repaint() {
  Record("Repaint");
}
void RecordingRunView::ProcessMessages() {
  // Counted before the hook runs, so a hook that acts on the nth call sees n here.
  ++ProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}
void RecordingRunView::ShowMessage(const std::string& text) {
  Record("ShowMessage", text);
  Messages.push_back(text);
}
