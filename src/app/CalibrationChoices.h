// TCalibrationChoices: the group "Calibration": the dark, flat and bias files, each chosen with its
// button and cleared with the one beside it, and the hot-pixel tick. What it holds reaches the
// session as the command line's --dark, --flat, --bias and --hot-pixels do.
#pragma once

#include <QGroupBox>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "calibration/CalibrationSettings.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSettings;
class QToolButton;

class TCalibrationChoices : public QGroupBox {
  Q_OBJECT

 public:
  enum TMaster { Dark, Flat, Bias };
  static constexpr int kMasters = 3;

  explicit TCalibrationChoices(QWidget* parent = nullptr);

  // Asks for a master's file: its name ("dark", "flat", "bias") and the file chosen before (empty:
  // none); nothing for "cancel".
  std::function<std::optional<QString>(const QString& name, const QString& start)> ChooseFile;

  std::array<QPushButton*, kMasters> buttonChoose{};
  std::array<QLabel*, kMasters> labelFile{};
  std::array<QToolButton*, kMasters> buttonClear{};
  QCheckBox* checkHotPixels = nullptr;

  QString File(TMaster master) const { return FFiles[master]; }
  void SetFile(TMaster master, const QString& file);
  TCalibrationSettings Settings() const;

  void Load(const QSettings& settings);
  void Save(QSettings& settings) const;
  void EnableSettings(bool enabled);

 signals:
  void Changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Choose(TMaster master);
  void ShowFiles();

  std::array<QString, kMasters> FFiles;
};
