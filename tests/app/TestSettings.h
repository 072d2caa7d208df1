// Keeps the window's remembered settings away from the user's own: QSettings writes into a
// temporary folder of the test program, emptied before every test function.
#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Call once, before the first window is made (initTestCase).
inline void UseTestSettings() {
  QStandardPaths::setTestModeEnabled(true);
  static QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// Call before every test function (init): each starts as on a first start.
inline void ClearTestSettings() {
  QSettings().clear();
}
