// TCaptureChoices: the group "Captures" of the window's second column: opening a folder of images
// as one capture, and whether the chosen files are joined into one (the command line's --join).
#pragma once

#include <QGroupBox>

class QCheckBox;
class QPushButton;
class QSettings;

class TCaptureChoices : public QGroupBox {
  Q_OBJECT

 public:
  explicit TCaptureChoices(QWidget* parent = nullptr);

  QPushButton* buttonOpenFolder = nullptr;  // a folder of FITS, TIFF or PNG images
  QCheckBox* checkJoin = nullptr;           // the files are the parts of one capture

  bool JoinFiles() const;

  void Load(const QSettings& settings);
  void Save(QSettings& settings) const;
  void EnableSettings(bool enabled);

 signals:
  void Changed();
};
