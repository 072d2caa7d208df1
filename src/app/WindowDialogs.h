// The modal dialogs of the main window, behind one interface so that tests can answer them.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

// The open dialog's filters: every kind of capture Vorlisk reads first (the one the dialog starts
// with), then each kind, then all files.
QStringList CaptureNameFilters();
// Sets up the open dialog: several existing captures, starting on `fileName` when there is one.
void SetUpVideoDialog(QFileDialog& dialog, const QString& fileName);

// What to do with outputs that would replace existing files.
enum class TReplaceChoice { Replace, KeepBoth, Cancel };

class TWindowDialogs {
 public:
  virtual ~TWindowDialogs() = default;

  // The open dialog: several videos, starting on `fileName`. Empty when the user cancels.
  virtual std::optional<QStringList> ChooseVideos(QWidget* parent, const QString& fileName);
  // A folder of images to open as one capture, starting in `start`. Empty when the user cancels.
  virtual std::optional<QString> ChooseImageFolder(QWidget* parent, const QString& start);
  // A calibration master's file (`name`: "dark", "flat" or "bias"), starting on `start`. Empty
  // when the user cancels.
  virtual std::optional<QString> ChooseMaster(QWidget* parent, const QString& name,
                                              const QString& start);
  // The folder chooser; see BrowseForFolder.
  virtual bool BrowseForFolder(QWidget* parent, const QString& title, std::string& folder);
  // A message with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text);
  // The box that reports a failed command.
  virtual void ShowError(QWidget* parent, const QString& title, const QString& text);
  // Asked when the window is closed during a batch run; true stops the run and closes.
  virtual bool ConfirmStopRun(QWidget* parent);
  // Asked when Escape is pressed during a batch run; true stops it.
  virtual bool ConfirmStop(QWidget* parent);
  // Asked before a run whose outputs `existing` (file names) exist already.
  virtual TReplaceChoice AskReplace(QWidget* parent, const QStringList& existing);
  virtual void ShowAbout(QWidget* parent, const QString& title, const QString& text);
};
