#include "WindowDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "FolderChooser.h"

void SetUpVideoDialog(QFileDialog& dialog, const QString& fileName) {
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({QStringLiteral("Videos (*.avi *.ser)"),
                         QStringLiteral("AVI Video Bestanden (*.avi)"),
                         QStringLiteral("SER Video Bestanden (*.ser)")});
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

bool TWindowDialogs::BrowseForFolder(QWidget* parent, const QString& title, std::string& folder) {
  return ::BrowseForFolder(parent, title, folder);
}

void TWindowDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void TWindowDialogs::ShowError(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

bool TWindowDialogs::ConfirmStopRun(QWidget* parent) {
  return QMessageBox::question(parent, QStringLiteral("Vorlisk"),
                               QStringLiteral("A batch run is still in progress.\n\nStop it after "
                                              "the current frame and close Vorlisk? The file being "
                                              "written is removed."),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TWindowDialogs::ShowAbout(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::about(parent, title, text);
}
