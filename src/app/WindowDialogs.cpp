/*
 * Asks the user for files, folders and decisions through modal Qt dialogs and hands the answers
 * back as plain values. The choosers return nullopt when the user cancels, so a caller can tell
 * that from a choice. ChooseVideos and ChooseMaster share SetUpVideoDialog, and so offer the same
 * name filters. The questions are set up so that the default answer neither stops a run nor
 * replaces a file.
 */
#include "WindowDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "FolderChooser.h"

QStringList CaptureNameFilters() {
  const QString videos = QStringLiteral("*.mp4 *.mov *.mkv *.webm *.m4v *.mpg *.mpeg *.wmv");
  const QString images = QStringLiteral("*.fits *.fit *.fts *.tif *.tiff *.png");
  // The first filter is the one a dialog starts with, so it covers every listed type. The pattern
  // lists are shared with the narrower filters below, which keeps them in step: a new extension is
  // added once.
  return {QStringLiteral("Captures (*.avi *.ser %1 %2)").arg(videos, images),
          QStringLiteral("AVI Video Bestanden (*.avi)"),
          QStringLiteral("SER Video Bestanden (*.ser)"),
          QStringLiteral("Other videos (%1)").arg(videos),
          QStringLiteral("Images: FITS, TIFF, PNG (%1)").arg(images),
          QStringLiteral("All files (*)")};
}

void SetUpVideoDialog(QFileDialog& dialog, const QString& fileName) {
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(CaptureNameFilters());
  // Without a last file the dialog keeps its own starting folder; otherwise it opens in that
  // file's folder with the file preselected.
  if (!fileName.isEmpty()) {
    const QFileInfo last(fileName);
    dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
}

std::optional<QStringList> TWindowDialogs::ChooseVideos(QWidget* parent, const QString& fileName) {
  QFileDialog dialog(parent);
  SetUpVideoDialog(dialog, fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

std::optional<QString> TWindowDialogs::ChooseImageFolder(QWidget* parent, const QString& start) {
  const QString folder = QFileDialog::getExistingDirectory(
      parent, QStringLiteral("Open a folder of images"), start, QFileDialog::ShowDirsOnly);
  // Qt returns an empty string when the user cancels.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

std::optional<QString> TWindowDialogs::ChooseMaster(QWidget* parent, const QString& name,
                                                    const QString& start) {
  QFileDialog dialog(parent, QStringLiteral("Choose the %1").arg(name));
  SetUpVideoDialog(dialog, start);
  // Must follow SetUpVideoDialog, which allows several files; a master is a single one.
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

bool TWindowDialogs::BrowseForFolder(QWidget* parent, const QString& title, std::string& folder) {
  // The leading :: picks the free function. Without it the name would find this method, which
  // would call itself without end.
  return ::BrowseForFolder(parent, title, folder);
}

void TWindowDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void TWindowDialogs::ShowError(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

// No is the default button, so pressing Enter lets the run go on.
bool TWindowDialogs::ConfirmStopRun(QWidget* parent) {
  return QMessageBox::question(parent, QStringLiteral("Vorlisk"),
                               QStringLiteral("A batch run is still in progress.\n\nStop it after "
                                              "the current frame and close Vorlisk? The file being "
                                              "written is removed."),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

bool TWindowDialogs::ConfirmStop(QWidget* parent) {
  return QMessageBox::question(parent, QStringLiteral("Vorlisk"),
                               QStringLiteral("Stop the batch run after the current frame? The "
                                              "file being written is removed."),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

TReplaceChoice TWindowDialogs::AskReplace(QWidget* parent, const QStringList& existing) {
  // A single output is named in the text, several are only counted. NoButton leaves out the
  // standard buttons, since the three added below are the whole choice.
  QMessageBox box(QMessageBox::Question, QStringLiteral("Vorlisk"),
                  existing.size() == 1
                      ? QStringLiteral("%1 exists already.").arg(existing.first())
                      : QStringLiteral("%1 outputs exist already.").arg(existing.size()),
                  QMessageBox::NoButton, parent);
  box.setInformativeText(
      QStringLiteral("Replace them, or keep them and write the new outputs "
                     "under numbered names?"));
  // The full list sits behind the box's details button, one output per line, so that a long list
  // does not stretch the message.
  box.setDetailedText(existing.join(QLatin1Char('\n')));
  QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QStringLiteral("Keep both"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Enter takes the answer that leaves the existing files as they are.
  box.setDefaultButton(keep);
  box.exec();
  // With buttons of one's own the result of exec does not tell which was pressed, so the clicked
  // button is compared. The box owns the buttons, so this has to happen while it exists. Whatever
  // is neither of these two, such as Escape, counts as Cancel.
  if (box.clickedButton() == replace) return TReplaceChoice::Replace;
  if (box.clickedButton() == keep) return TReplaceChoice::KeepBoth;
  return TReplaceChoice::Cancel;
}

void TWindowDialogs::ShowAbout(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::about(parent, title, text);
}
