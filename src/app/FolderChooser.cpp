/*
 * Wraps Qt's directory dialog for std::string paths and completes a folder's trailing slash.
 */
#include "FolderChooser.h"

#include <QFileDialog>

#include "PathText.h"

bool BrowseForFolder(QWidget* owner, const QString& title, std::string& folder) {
  const QString chosen =
      QFileDialog::getExistingDirectory(owner, title, FromPath(folder), QFileDialog::ShowDirsOnly);
  // A cancelled dialog returns an empty string.
  if (chosen.isEmpty()) return false;
  folder = ToPath(chosen);
  return true;
}

std::string WithFolderSeparator(std::string folder) {
  // An empty folder stays empty, since "/" would name the root; "/a" becomes "/a/".
  if (folder.size() > 1 && folder.back() != '/') folder += '/';
  return folder;
}
