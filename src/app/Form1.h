// TForm1: the main window. Lays out the controls at their fixed places, owns the crop session and
// serves it as its run view; the commands behind the buttons and sliders are its handlers.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "FramesAndOutput.h"
#include "Gauge.h"
#include "QualityRecord.h"
#include "UpdateThrottle.h"
#include "WindowDialogs.h"
#include "run/CropSession.h"
#include "run/RunView.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class TQualityGraph;

class TForm1 : public QWidget, public TRunView {
  Q_OBJECT

 public:
  // `dialogs` answers the modal dialogs; the default shows Qt's.
  explicit TForm1(std::unique_ptr<TWindowDialogs> dialogs = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, under their designed names.
  QPushButton* Button1 = nullptr;  // "3) Process AVI"
  QPushButton* Button2 = nullptr;  // "1a) Open AVI File(s)"
  QPushButton* Button3 = nullptr;  // "2) Test Setting"
  QPushButton* Button4 = nullptr;  // "1b) Output Directory"
  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QSlider* TrackBar1 = nullptr;  // threshold
  QSlider* TrackBar2 = nullptr;  // radius
  QSlider* TrackBar3 = nullptr;  // levels
  QLineEdit* Edit1 = nullptr;    // the current file (hidden)
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QCheckBox* checkY800 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Image1 = nullptr;
  QListWidget* ListBox1 = nullptr;    // the log, newest line first (hidden until asked for)
  QCheckBox* checkShowLog = nullptr;  // in the status line: shows the log above the gauges
  TGauge* Gauge1 = nullptr;
  TGauge* Gauge2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* timerTest = nullptr;
  // The second column, right of the preview's largest extent.
  TFramesAndOutput* groupFramesOutput = nullptr;
  QPushButton* buttonStop = nullptr;    // ends a batch run after the current frame
  QLabel* labelFile = nullptr;          // the current file
  QLabel* labelOutputDir = nullptr;     // where outputs go
  QComboBox* comboGraphFile = nullptr;  // which file of the last run the graph shows
  TQualityGraph* graphQuality = nullptr;
  QLabel* labelFrame = nullptr;            // under the preview: the frame it shows
  QCheckBox* checkFailuresOnly = nullptr;  // in the status line: the log shows failures only

  TCropSession& Session() { return *FSession; }
  // The open dialog's list of selected files and its remembered file name.
  const QStringList& OpenDialogFiles() const { return FOpenDialogFiles; }
  const QString& OpenDialogFileName() const { return FOpenDialogFileName; }
  bool Running() const { return FRunning; }
  // The quality graphs of the files of the last batch run, in the run's order.
  const std::vector<TQualityRecord>& QualityRecords() const { return FQualityRecords; }

  // Opens `files` (full paths) as the open dialog would after the user chose them: files given
  // on the command line or dropped on the window.
  void OpenFiles(const QStringList& files);
  // Runs a command; an exception that leaves it is shown in the error box and the window goes on.
  bool RunCommand(const std::function<void()>& command);  // false when it failed
  QString AboutText() const;

  // TRunView
  std::vector<std::string> SelectedFiles() override;
  std::string CurrentFile() override;
  void SetCurrentFile(const std::string& path) override;
  int RadiusPosition() override;
  int ThresholdPosition() override;
  int LevelsPosition() override;
  bool Y800Checked() override;
  bool SerChecked() override;
  bool CheckBox2Checked() override;
  void SetStatus(const std::string& text) override;
  void AddLogLine(const std::string& text) override;
  void SetFileProgress(int value) override;
  int FileProgressMax() override;
  void SetFrameMax(int value) override;
  void SetFrameProgress(int value) override;
  int FrameProgressMax() override;
  void SetPreviewSize(int side) override;
  void ShowPreview(const TBitmap& crop) override;
  void EnableControls(bool enabled) override;
  void StopPreviewTimer() override;
  void Repaint() override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;
  void FrameJudged(const TFrameVerdict& verdict) override;
  void QualityCut(double score) override;

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void TrackBar1Change();
  void TrackBar2Change();
  void TrackBar3Change();
  void timerTestTimer();
  void ShowAbout();
  void ShowLog(bool shown);
  void StopRun();
  // Shows frame `index` of the file whose graph is shown in the preview.
  void ShowGraphFrame(int index);
  void ShowFailuresOnly(bool only);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void PlaceY800Option();
  void UpdateMinimumSize();
  void LayOutBottomRows();
  void CreateSecondColumn();
  void LayOutSecondColumn();
  void PlaceFrameLabel();
  void UpdateStateLabels();
  void UpdateFrameLabel();
  void OutputKindChosen(TOutputKind kind);
  void Y800Toggled(bool checked);
  void LoadSettings();
  void SaveSettings() const;
  void ApplyFrameSettings();
  void StartQualityRecord(const QString& file);
  void KeepQualityRecord();
  void ShowQualityRecords();
  void MarkLogLine(QListWidgetItem* item, bool failure);
  int ContentBottom() const;
  void FormCreate();
  void FormDestroy();
  void OpenSelection();
  void ShowPendingPreview();

  std::unique_ptr<TWindowDialogs> FDialogs;
  std::unique_ptr<TCropSession> FSession;
  QStringList FOpenDialogFiles;
  QString FOpenDialogFileName;
  bool FRunning = false;
  bool FCloseAfterRun = false;
  // During a batch run the preview and the gauges are drawn at most about 30 times a second; the
  // latest crop waits here for its turn, and the run's end shows what it left.
  TUpdateThrottle FViewUpdates;
  QImage FPendingPreview;
  bool FPreviewPending = false;
  std::vector<TQualityRecord> FQualityRecords;
};
