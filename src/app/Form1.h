// TForm1: the main window. Lays out the controls at their fixed places, owns the crop session and
// serves it as its run view: the settings come from its controls, and its run control (the base
// it derives from) drives the run and shows it. The commands behind the buttons and sliders are
// its handlers.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "FramesAndOutput.h"
#include "Gauge.h"
#include "RunControl.h"
#include "WindowDialogs.h"
#include "run/CropSession.h"

class QCheckBox;
class QGroupBox;
class QFrame;
class QLabel;
class QPainter;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class TCalibrationChoices;
class TFileList;
class TQualityGraphPanel;
class TSecondColumn;

class TForm1 : public QWidget, public TRunControl {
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
  QCheckBox* checkAutoRadius = nullptr;     // the radius measured on each capture
  QCheckBox* checkAutoThreshold = nullptr;  // the threshold measured on each capture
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
  // The second column, right of the preview's largest extent, and the quality graphs below it.
  TSecondColumn* secondColumn = nullptr;
  TQualityGraphPanel* graphPanel = nullptr;
  QLabel* labelFrame = nullptr;            // under the preview: the frame it shows
  QCheckBox* checkFailuresOnly = nullptr;  // in the status line: the log shows failures only
  TFileList* listFiles = nullptr;          // the chosen captures and their states
  TCalibrationChoices* groupCalibration = nullptr;  // above the file list
  QLabel* labelPreviewNote = nullptr;  // over the preview: the first step, or no centre found

  TCropSession& Session() { return *FSession; }
  // The open dialog's list of selected files and its remembered file name.
  const QStringList& OpenDialogFiles() const { return FOpenDialogFiles; }
  const QString& OpenDialogFileName() const { return FOpenDialogFileName; }

  // Opens `files` (full paths) as the open dialog would after the user chose them: files given
  // on the command line or dropped on the window.
  void OpenFiles(const QStringList& files);
  // Runs a command; an exception that leaves it is shown in the error box and the window goes on.
  bool RunCommand(const std::function<void()>& command);  // false when it failed
  QString AboutText() const;

  // TRunView: what the run reads from the controls and asks of the window (the rest is the run
  // control's).
  std::vector<std::string> SelectedFiles() override;
  std::string CurrentFile() override;
  int RadiusPosition() override;
  int ThresholdPosition() override;
  bool AutomaticRadius() override;
  bool AutomaticThreshold() override;
  int LevelsPosition() override;
  bool Y800Checked() override;
  bool SerChecked() override;
  TImageFormat ImagesChecked() override;
  bool CheckBox2Checked() override;
  void SetPreviewSize(int side) override;
  void EnableControls(bool enabled) override;
  void StopPreviewTimer() override;
  void Repaint() override;
  void ShowMessage(const std::string& text) override;

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  // "Open a folder of images": the folder chosen is opened as one capture.
  void OpenImageFolder();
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
  // The file chosen in the file list: its preview and its graph of the last run.
  void ShowFile(const QString& file);
  // Escape: stops a batch run once the user confirms.
  void EscapePressed();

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
  void ShowFrameLabel();
  void ShowMeasured();
  void DrawPlanetOutline(QPainter& painter, double left, double top) const;
  void OutputKindChosen(TOutputKind kind);
  void Y800Toggled(bool checked);
  void LoadSettings();
  void SaveSettings() const;
  void ApplyFrameSettings();
  int ContentBottom() const;
  void FormCreate();
  void FormDestroy();
  void OpenSelection();
  void UpdateCommands();
  void PreviewSameFrame();
  void ShowPreviewState();
  bool ShowOpenProblem();
  void MarkPreviewCentre();
  void SetTabOrder();
  void AddToolTips();
  bool ResolveExistingOutputs();
  int SecondColumnLeft() const;

  std::unique_ptr<TWindowDialogs> FDialogs;
  std::unique_ptr<TCropSession> FSession;
  QStringList FOpenDialogFiles;
  QString FOpenDialogFileName;
  bool FCloseAfterRun = false;
  std::vector<qint64> FFrameCounts;  // of the opened files, 0 when one cannot be read
  QString FPreviewedFile;            // the file of the frame the preview shows
  QStringList FOpenProblems;
  bool FShowingMeasured = false;  // the sliders are set to what was measured, not by the user
  QStringList FMeasuredText;  // what the last preview measured, for the frame label         // why
                              // each opened file cannot be read; empty when it can
};
