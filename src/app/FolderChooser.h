// The output-folder command's directory chooser and its trailing-separator rule.
#pragma once

#include <QString>
#include <string>

class QWidget;

// Shows a directory chooser titled `title` that opens on `folder`. Returns true and sets `folder`
// to the chosen directory when the user picks one; leaves `folder` unchanged otherwise.
bool BrowseForFolder(QWidget* owner, const QString& title, std::string& folder);

// Appends "/" unless the folder has at most one character or already ends in "/".
std::string WithFolderSeparator(std::string folder);
