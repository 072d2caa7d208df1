// Form1's controls: made and placed where they were designed, in reading order for Tab, each
// with its tooltip.
#include "Form1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "CalibrationChoices.h"
#include "CaptureChoices.h"
#include "FileList.h"
#include "Form1Layout.h"
#include "FormControls.h"
#include "Gauge.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"

using namespace form1_layout;

// Runs in a fixed order: widgets first, then names and signal connections, then stored settings,
// layout, tooltips, tab order and command states. The later steps dereference the pointers set by
// the earlier ones, so a new control has to exist before the names table. Controls with a parent
// are deleted by that parent, so none of them needs a delete here.
void TForm1::CreateControls() {
  Button2 = MakeButton(this, QStringLiteral("1a) &Open AVI File(s)"), {8, 8, 161, 33}, true);
  Button4 = MakeButton(this, QStringLiteral("1b) Output &Directory"), {8, 48, 161, 33}, false);

  GroupBox3 = MakeGroupBox(this, QStringLiteral("New Image &Radius"), {8, 96, 161, 73});
  // The slider holds a quarter of the radius: its 25 stands for 4 * 25 = 100 pixels, the text
  // Edit2 starts with, and its minimum of 10 for 40. ShowMeasured raises the maximum of 50 when a
  // capture is large enough.
  TrackBar2 = MakeSlider(GroupBox3, {8, 16, 145, 25}, 10, 50, 25);
  // Drawn over the lower part of the frame, so created after it.
  // Wide enough for a measured radius or threshold of a large or deep capture.
  Edit2 = MakeReadout(this, {100, 140, 52, 21}, QStringLiteral("100"));
  // Placed relative to the group, while the readout is placed relative to the window. The box
  // begins at 8 + 8 = 16 and is 84 wide, so it ends just before the readout at 100; widening
  // either one makes them overlap.
  checkAutoRadius = MakeCheckBox(GroupBox3, QStringLiteral("Auto&matic"), {8, 46, 84, 20});
  // Set before toggled is connected further down, so this default starts no preview.
  checkAutoRadius->setChecked(true);

  GroupBox2 = MakeGroupBox(this, QStringLiteral("Center Intensity T&hreshold"), {8, 176, 161, 73});
  QPalette black = GroupBox2->palette();  // black while enabled; greyed like the rest when not
  black.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  black.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
  GroupBox2->setPalette(black);
  // Inside its group, as the radius slider is, so that the group's mnemonic reaches it.
  TrackBar1 = MakeSlider(GroupBox2, {8, 16, 145, 25}, 0, 255, 30);
  // The text repeats the slider's starting position by hand, because no handler is connected yet
  // to copy it. Change both numbers together.
  Edit3 = MakeReadout(this, {100, 220, 52, 21}, QStringLiteral("30"));
  checkAutoThreshold = MakeCheckBox(GroupBox2, QStringLiteral("&Automatic"), {8, 46, 84, 20});
  checkAutoThreshold->setChecked(true);

  // On one line each, these two are wider than the column and the preview beside it would cover
  // them from a radius of about 150 on: they take two lines each (placed by PlaceY800Option).
  checkY800 = new QCheckBox(QStringLiteral("&B/W Y800 output\n(Experimental!)"), this);
  Label1 = new QLabel(QStringLiteral("Currently difficulties under Vista"), this);
  Label1->setWordWrap(true);

  Button3 = MakeButton(this, QStringLiteral("2) &Test Setting"), {8, 336, 161, 41}, true);
  Button1 = MakeButton(this, QStringLiteral("3) &Process AVI"), {8, 383, 161, 41}, true);
  PlaceY800Option();

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  QPalette panel = Panel1->palette();
  panel.setColor(QPalette::Window, Qt::black);
  Panel1->setPalette(panel);
  // A plain child widget does not paint its palette's Window colour by itself; without this the
  // black set above would not show.
  Panel1->setAutoFillBackground(true);
  // The side follows the same rule as kSmallestPreviewSide and kLargestPreviewSide: eight pixels
  // for each slider step plus one pixel of frame on either side, so the slider's 25 gives 8 * 25 +
  // 2 = 202.
  Panel1->setGeometry(kPreviewLeft, 8, 202, 202);
  Image1 = new QLabel(Panel1);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // May be larger than the panel, which clips its children. With the top-left alignment the
  // square's first pixel stays in the panel's corner whatever the label's size.
  Image1->setGeometry(0, 0, 399, 399);
  // Created after Image1, so it stacks above the picture. ShowPreviewState and ShowOpenProblem
  // also raise it whenever they place it.
  labelPreviewNote = new QLabel(kFirstStep, Panel1);
  labelPreviewNote->setWordWrap(true);
  labelPreviewNote->setAlignment(Qt::AlignCenter);
  labelPreviewNote->setStyleSheet(
      QStringLiteral("QLabel { color: white; background-color: rgba(0, 0, 0, 170); }"));

  Gauge1 = new TGauge(this);
  Gauge2 = new TGauge(this);
  StatusBar1 = new QStatusBar(this);
  // Added as a permanent widget, so the status bar's temporary messages do not cover it.
  checkShowLog = new QCheckBox(QStringLiteral("Show &log"), StatusBar1);
  StatusBar1->addPermanentWidget(checkShowLog);

  // Never typed into: it is hidden and disabled, and its text is the path of the chosen file. The
  // preview code reads the path from here, compares it with FPreviewedFile and looks it up in
  // FOpenDialogFiles, and its textChanged signal refreshes the state labels.
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(208, 200, 161, 21);
  Edit1->setEnabled(false);
  Edit1->hide();
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(208, 224, 345, 65);
  // Hidden to agree with checkShowLog, which starts unchecked.
  ListBox1->hide();

  GroupBox1 = MakeGroupBox(this, QStringLiteral("Output"), {368, 176, 161, 57});
  CheckBox1 = MakeCheckBox(GroupBox1, QStringLiteral("Let me chose a codec"), {16, 24, 129, 17});
  GroupBox1->hide();

  GroupBox4 = MakeGroupBox(this, QStringLiteral("Levels/Curves"), {272, 312, 161, 73});
  TrackBar3 = MakeSlider(GroupBox4, {8, 16, 145, 25}, 0, 500, 100);
  Edit4 = MakeReadout(GroupBox4, {92, 44, 30, 21}, QStringLiteral("100"));
  CheckBox2 = MakeCheckBox(GroupBox4, QStringLiteral("CheckBox2"), {16, 48, 57, 17});
  GroupBox4->hide();

  // Has to come before the names table and the connections: labelFrame, checkFailuresOnly,
  // listFiles, graphPanel, groupCalibration and secondColumn are used from here on and are not set
  // above.
  CreateSecondColumn();

  // The pairs copy the pointers as they are now, so a control assigned after this table would be
  // named through a stale or null pointer.
  const std::pair<QObject*, const char*> names[] = {{Button1, "Button1"},
                                                    {Button2, "Button2"},
                                                    {Button3, "Button3"},
                                                    {Button4, "Button4"},
                                                    {GroupBox1, "GroupBox1"},
                                                    {GroupBox2, "GroupBox2"},
                                                    {GroupBox3, "GroupBox3"},
                                                    {GroupBox4, "GroupBox4"},
                                                    {TrackBar1, "TrackBar1"},
                                                    {TrackBar2, "TrackBar2"},
                                                    {TrackBar3, "TrackBar3"},
                                                    {Edit1, "Edit1"},
                                                    {Edit2, "Edit2"},
                                                    {Edit3, "Edit3"},
                                                    {Edit4, "Edit4"},
                                                    {checkY800, "checkY800"},
                                                    {checkAutoRadius, "checkAutoRadius"},
                                                    {checkAutoThreshold, "checkAutoThreshold"},
                                                    {CheckBox1, "CheckBox1"},
                                                    {CheckBox2, "CheckBox2"},
                                                    {Label1, "Label1"},
                                                    {Panel1, "Panel1"},
                                                    {Image1, "Image1"},
                                                    {ListBox1, "ListBox1"},
                                                    {Gauge1, "Gauge1"},
                                                    {Gauge2, "Gauge2"},
                                                    {StatusBar1, "StatusBar1"},
                                                    {checkShowLog, "checkShowLog"},
                                                    {labelFrame, "labelFrame"},
                                                    {checkFailuresOnly, "checkFailuresOnly"},
                                                    {labelPreviewNote, "labelPreviewNote"}};
  for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

  // Calling start() on a running timer begins its 100 ms again, so a burst of changes leads to one
  // timeout after the last of them: changes at 0, 40 and 80 ms give a timeout at about 180 ms. It
  // is not single-shot, so it repeats until it is stopped.
  timerTest = new QTimer(this);
  timerTest->setObjectName(QStringLiteral("timerTest"));
  timerTest->setInterval(100);
  timerTest->setTimerType(Qt::PreciseTimer);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  // The sliders already hold their starting values, so building them has called no handler.
  // ShowMeasured later moves TrackBar2 from code and sets FShowingMeasured around the change,
  // which tells such a move from one by the user.
  connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
  connect(TrackBar2, &QSlider::valueChanged, this, &TForm1::TrackBar2Change);
  connect(TrackBar3, &QSlider::valueChanged, this, &TForm1::TrackBar3Change);
  // Another choice shows the same frame again, measured or not.
  for (QCheckBox* automatic : {checkAutoRadius, checkAutoThreshold})
    connect(automatic, &QCheckBox::toggled, this, [this] {
      // Updates the readouts at once, before any new frame is shown. A measured radius of 130
      // leaves the slider at (130 + 2) / 4 = 33, so turning Automatic off changes the readout to 4
      // * 33 = 132.
      ShowMeasured();
      // Without a session there is no frame to show again, and while a run is going the preview is
      // not restarted. The pattern and calibration handlers below keep the same two conditions.
      if (FSession && !Running()) timerTest->start();
    });
  connect(listFiles, &TFileList::FileChosen, this, &TForm1::ShowFile);
  connect(timerTest, &QTimer::timeout, this, &TForm1::timerTestTimer);
  connect(checkShowLog, &QCheckBox::toggled, this, &TForm1::ShowLog);
  connect(checkFailuresOnly, &QCheckBox::toggled, this, &TForm1::ShowFailuresOnly);
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
  connect(secondColumn->buttonStop, &QPushButton::clicked, this, &TForm1::StopRun);
  // This box and the output list offer the same choice in two places. Both signals fire only when
  // a value really changes, so setting one control to match the other settles instead of going
  // round in a loop.
  connect(checkY800, &QCheckBox::toggled, this, &TForm1::Y800Toggled);
  connect(frames, &TFramesAndOutput::OutputKindChanged, this, &TForm1::OutputKindChosen);
  // Another pattern shows the same frame otherwise: the preview follows, as after a radius change.
  connect(frames, &TFramesAndOutput::PatternChanged, this, [this] {
    if (FSession && !Running()) timerTest->start();
  });
  connect(graphPanel->graphQuality, &TQualityGraph::LegendChanged, this,
          [this] { UpdateMinimumSize(); });
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::UpdateStateLabels);
  connect(graphPanel->graphQuality, &TQualityGraph::FrameClicked, this, &TForm1::ShowGraphFrame);
  // Stands between two groups of connections on purpose. The handlers above already react to the
  // values being loaded, but SaveSettings is not yet connected. TFramesAndOutput::Load emits
  // Changed control by control: with SER and 50 % stored, the change to SER is announced while the
  // spin box still says 100 %, and a save at that moment would overwrite the 50.
  LoadSettings();
  connect(frames, &TFramesAndOutput::Changed, this, &TForm1::SaveSettings);
  connect(secondColumn->groupCaptures, &TCaptureChoices::Changed, this, &TForm1::SaveSettings);
  // Other masters show the same frame calibrated anew.
  connect(groupCalibration, &TCalibrationChoices::Changed, this, [this] {
    // Saved first, so the choice is stored even when no session is open or a run keeps the preview
    // from starting.
    SaveSettings();
    if (FSession && !Running()) timerTest->start();
  });
  connect(secondColumn->groupCaptures->buttonOpenFolder, &QPushButton::clicked, this,
          &TForm1::OpenImageFolder);
  // The layout comes before the minimum size, the order UpdateFrameLabel keeps as well. Both
  // follow the loaded settings.
  LayOutSecondColumn();
  UpdateMinimumSize();
  // A shortcut's default context is the whole window, so this one and Escape work whichever child
  // has the focus. The window owns both objects.
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, &TForm1::ShowAbout);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TForm1::EscapePressed);
  // Enter and Return press the button that has the focus.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  AddToolTips();
  SetTabOrder();
  // Comes last, when the controls, their connections and the loaded settings are all in place.
  UpdateCommands();
}

// In the order of the work: open, where to, the square, what to write, test, process, stop; then
// the files and graphs of the run, and the log.
void TForm1::SetTabOrder() {
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
  // Every pointer here must be set, so this can run only after CreateSecondColumn. The readouts
  // are left out because they are disabled and take no focus. ListBox1 has its place although it
  // starts hidden: Tab passes over hidden and disabled widgets and stops at them once they can be
  // used.
  QWidget* const order[] = {Button2,
                            secondColumn->groupCaptures->buttonOpenFolder,
                            secondColumn->groupCaptures->checkJoin,
                            Button4,
                            TrackBar2,
                            checkAutoRadius,
                            TrackBar1,
                            checkAutoThreshold,
                            checkY800,
                            frames->comboOutputKind,
                            frames->comboPattern,
                            frames->spinKeepBest,
                            frames->checkDropIncomplete,
                            groupCalibration->buttonChoose[0],
                            groupCalibration->buttonClear[0],
                            groupCalibration->buttonChoose[1],
                            groupCalibration->buttonClear[1],
                            groupCalibration->buttonChoose[2],
                            groupCalibration->buttonClear[2],
                            groupCalibration->checkHotPixels,
                            Button3,
                            Button1,
                            secondColumn->buttonStop,
                            listFiles,
                            graphPanel->comboGraphFile,
                            checkShowLog,
                            checkFailuresOnly,
                            ListBox1};
  // Links neighbours from front to back: first order[0] to order[1], then order[1] to order[2].
  // The direction matters, since each call moves its second widget behind the first, and linking
  // pairs in another order can break links already made.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// Needs all the controls, including those of the second column. A widget without a tooltip of its
// own passes the request to its parent, so a group's text also serves the bare parts inside it.
void TForm1::AddToolTips() {
  Button2->setToolTip(
      QStringLiteral("Choose one or more captures (AVI, SER, other videos, FITS, TIFF or PNG "
                     "images); the first is previewed."));
  Button4->setToolTip(
      QStringLiteral("Choose the folder the outputs go to (else beside each "
                     "capture)."));
  // The lower limit is the slider's minimum, 10 * 4 = 40. The upper one comes from ShowMeasured: a
  // capture 1920 pixels wide and 1080 high sets the maximum to 1920 / 4 = 480, which is a radius
  // of 1920.
  TrackBar2->setToolTip(
      QStringLiteral("Half the side of the square cut around the planet, from 40 pixels up to "
                     "the capture's size. The preview keeps its frame."));
  Edit2->setToolTip(QStringLiteral("The radius in pixels."));
  TrackBar1->setToolTip(
      QStringLiteral("The brightness, 0 to 255, above which pixels count as the "
                     "planet when its centre is found."));
  // Only the starting text: ShowMeasured replaces it with the measured values, or puts the same
  // words back when nothing was measured.
  Edit3->setToolTip(QStringLiteral("The threshold."));
  checkAutoRadius->setToolTip(
      QStringLiteral("Measure the radius on each capture from the planet's size; the slider "
                     "then shows it. Moving the slider turns this off."));
  checkAutoThreshold->setToolTip(
      QStringLiteral("Measure the threshold on each capture from its sky and noise, at the "
                     "capture's own depth. Moving the slider turns this off."));
  // Copies the text as it is now, so these two lines must follow the sliders' own. A later change
  // of a slider's tooltip does not reach its group.
  GroupBox3->setToolTip(TrackBar2->toolTip());
  GroupBox2->setToolTip(TrackBar1->toolTip());
  checkY800->setToolTip(
      QStringLiteral("Write 8-bit grey Y800 AVI files (NAME_vorliskTiny.avi); "
                     "the same as Output: B/W Y800 AVI."));
  // Also a copy, taken after checkY800 has received its text.
  Label1->setToolTip(checkY800->toolTip());
  Button3->setToolTip(QStringLiteral("Preview another random frame of the chosen file."));
  Button1->setToolTip(QStringLiteral("Write an output for every opened capture."));
  // Image1 and the note lie over the panel and are given no tooltip, so hovering over them brings
  // up this one.
  Panel1->setToolTip(
      QStringLiteral("The square of one frame as it will be written; the cross "
                     "marks the planet's centre."));
  labelFrame->setToolTip(QStringLiteral("The file and frame the preview shows."));
  checkShowLog->setToolTip(QStringLiteral("Shows every line of the log above the gauges."));
  Gauge1->setToolTip(QStringLiteral("The batch: which file, and the frames of all files."));
  Gauge2->setToolTip(QStringLiteral("The current file: its phase and frames."));
  ListBox1->setToolTip(QStringLiteral("What the runs did, newest line first."));
  StatusBar1->setToolTip(QStringLiteral("What the window did last."));
}
