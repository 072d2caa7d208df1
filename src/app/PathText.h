// The core names files in the platform's own bytes (std::string); the window shows them as text.
#pragma once

#include <QFile>
#include <QString>
#include <string>

inline QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}
