#include "FolderChooser.h"

#include <QFile>
#include <QFileDialog>

bool BrowseForFolder(QWidget* owner, const QString& title, std::string& folder) {
  const QString chosen = QFileDialog::getExistingDirectory(
      owner, title, QFile::decodeName(QByteArray::fromStdString(folder)),
      QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  folder = QFile::encodeName(chosen).toStdString();
  return true;
}

std::string WithFolderSeparator(std::string folder) {
  if (folder.size() > 1 && folder.back() != '/') folder += '/';
  return folder;
}
