#include "Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <exception>
#include <numeric>

#include "CalibrationChoices.h"
#include "CaptureChoices.h"
#include "ErrorText.h"
#include "FileList.h"
#include "FolderChooser.h"
#include "FormControls.h"
#include "Gauge.h"
#include "LogLines.h"
#include "PathText.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "RunControl.h"
#include "SecondColumn.h"
#include "formats/VideoFile.h"
#include "run/OutputNames.h"

namespace {

const QString kCaption =
    QStringLiteral("Vorlisk - To produce cropped planetary avi's (Y800 b/w format!)");
const QString kBoxTitle = QStringLiteral("Vorlisk");

constexpr int kGaugeHeight = 18;
constexpr int kStatusHeight = 19;
constexpr int kBottomRowsHeight = 2 * kGaugeHeight + kStatusHeight;
constexpr int kLogHeight = 104;  // the log when shown: about seven lines, docked above the gauges
// The preview grows to the right and down from its corner; the controls left of it stop this far
// before it.
constexpr int kPreviewLeft = 178;
constexpr int kColumnEnd = kPreviewLeft - 8;
constexpr int kSmallestPreviewSide = 8 * 10 + 2;
constexpr int kLargestPreviewSide = 8 * 50 + 2;
// The second column stands right of the preview, whatever its size, and the file list right of the
// column; the graph below them takes the rest of the window's width and height.
constexpr int kSecondColumnWidth = 240;
constexpr int kFileListMinimumWidth = 200;  // with the calibration group above it
constexpr int kOpeningWidth = kPreviewLeft + kLargestPreviewSide + 8 + 420 + 8;
constexpr int kOpeningHeight = 600;
const QString kLastFolderKey = QStringLiteral("files/lastFolder");
const QString kFirstStep = QStringLiteral("Open a capture to begin");

// Everything up to and including the last "/" (empty when there is none).
std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

QStringList LocalFiles(const QMimeData* mime) {
  QStringList files;
  if (mime == nullptr || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

TForm1::TForm1(std::unique_ptr<TWindowDialogs> dialogs, QWidget* parent)
    : QWidget(parent), FDialogs(dialogs ? std::move(dialogs) : std::make_unique<TWindowDialogs>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kCaption);
  // The toolkit's default sans-serif at 8 points stands in for the designed bitmap font.
  QFont font = QApplication::font();
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  setFont(font);
  move(155, 104);
  resize(kOpeningWidth, kOpeningHeight);
  setAcceptDrops(true);
  CreateControls();
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
}

void TForm1::CreateControls() {
  Button2 = MakeButton(this, QStringLiteral("1a) &Open AVI File(s)"), {8, 8, 161, 33}, true);
  Button4 = MakeButton(this, QStringLiteral("1b) Output &Directory"), {8, 48, 161, 33}, false);

  GroupBox3 = MakeGroupBox(this, QStringLiteral("New Image &Radius"), {8, 96, 161, 73});
  TrackBar2 = MakeSlider(GroupBox3, {8, 16, 145, 25}, 10, 50, 25);
  // Drawn over the lower part of the frame, so created after it.
  // Wide enough for a measured radius or threshold of a large or deep capture.
  Edit2 = MakeReadout(this, {100, 140, 52, 21}, QStringLiteral("100"));
  checkAutoRadius = MakeCheckBox(GroupBox3, QStringLiteral("Auto&matic"), {8, 46, 84, 20});
  checkAutoRadius->setChecked(true);

  GroupBox2 = MakeGroupBox(this, QStringLiteral("Center Intensity T&hreshold"), {8, 176, 161, 73});
  QPalette black = GroupBox2->palette();  // black while enabled; greyed like the rest when not
  black.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  black.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
  GroupBox2->setPalette(black);
  // Inside its group, as the radius slider is, so that the group's mnemonic reaches it.
  TrackBar1 = MakeSlider(GroupBox2, {8, 16, 145, 25}, 0, 255, 30);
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
  Panel1->setAutoFillBackground(true);
  Panel1->setGeometry(kPreviewLeft, 8, 202, 202);
  Image1 = new QLabel(Panel1);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setGeometry(0, 0, 399, 399);
  labelPreviewNote = new QLabel(kFirstStep, Panel1);
  labelPreviewNote->setWordWrap(true);
  labelPreviewNote->setAlignment(Qt::AlignCenter);
  labelPreviewNote->setStyleSheet(
      QStringLiteral("QLabel { color: white; background-color: rgba(0, 0, 0, 170); }"));

  Gauge1 = new TGauge(this);
  Gauge2 = new TGauge(this);
  StatusBar1 = new QStatusBar(this);
  checkShowLog = new QCheckBox(QStringLiteral("Show &log"), StatusBar1);
  StatusBar1->addPermanentWidget(checkShowLog);

  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(208, 200, 161, 21);
  Edit1->setEnabled(false);
  Edit1->hide();
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(208, 224, 345, 65);
  ListBox1->hide();

  GroupBox1 = MakeGroupBox(this, QStringLiteral("Output"), {368, 176, 161, 57});
  CheckBox1 = MakeCheckBox(GroupBox1, QStringLiteral("Let me chose a codec"), {16, 24, 129, 17});
  GroupBox1->hide();

  GroupBox4 = MakeGroupBox(this, QStringLiteral("Levels/Curves"), {272, 312, 161, 73});
  TrackBar3 = MakeSlider(GroupBox4, {8, 16, 145, 25}, 0, 500, 100);
  Edit4 = MakeReadout(GroupBox4, {92, 44, 30, 21}, QStringLiteral("100"));
  CheckBox2 = MakeCheckBox(GroupBox4, QStringLiteral("CheckBox2"), {16, 48, 57, 17});
  GroupBox4->hide();

  CreateSecondColumn();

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

  timerTest = new QTimer(this);
  timerTest->setObjectName(QStringLiteral("timerTest"));
  timerTest->setInterval(100);
  timerTest->setTimerType(Qt::PreciseTimer);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
  connect(TrackBar2, &QSlider::valueChanged, this, &TForm1::TrackBar2Change);
  connect(TrackBar3, &QSlider::valueChanged, this, &TForm1::TrackBar3Change);
  // Another choice shows the same frame again, measured or not.
  for (QCheckBox* automatic : {checkAutoRadius, checkAutoThreshold})
    connect(automatic, &QCheckBox::toggled, this, [this] {
      ShowMeasured();
      if (FSession && !Running()) timerTest->start();
    });
  connect(listFiles, &TFileList::FileChosen, this, &TForm1::ShowFile);
  connect(timerTest, &QTimer::timeout, this, &TForm1::timerTestTimer);
  connect(checkShowLog, &QCheckBox::toggled, this, &TForm1::ShowLog);
  connect(checkFailuresOnly, &QCheckBox::toggled, this, &TForm1::ShowFailuresOnly);
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
  connect(secondColumn->buttonStop, &QPushButton::clicked, this, &TForm1::StopRun);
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
  LoadSettings();
  connect(frames, &TFramesAndOutput::Changed, this, &TForm1::SaveSettings);
  connect(secondColumn->groupCaptures, &TCaptureChoices::Changed, this, &TForm1::SaveSettings);
  // Other masters show the same frame calibrated anew.
  connect(groupCalibration, &TCalibrationChoices::Changed, this, [this] {
    SaveSettings();
    if (FSession && !Running()) timerTest->start();
  });
  connect(secondColumn->groupCaptures->buttonOpenFolder, &QPushButton::clicked, this,
          &TForm1::OpenImageFolder);
  LayOutSecondColumn();
  UpdateMinimumSize();
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, &TForm1::ShowAbout);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TForm1::EscapePressed);
  // Enter and Return press the button that has the focus.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  AddToolTips();
  SetTabOrder();
  UpdateCommands();
}

// In the order of the work: open, where to, the square, what to write, test, process, stop; then
// the files and graphs of the run, and the log.
void TForm1::SetTabOrder() {
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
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
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::AddToolTips() {
  Button2->setToolTip(
      QStringLiteral("Choose one or more captures (AVI, SER, other videos, FITS, TIFF or PNG "
                     "images); the first is previewed."));
  Button4->setToolTip(
      QStringLiteral("Choose the folder the outputs go to (else beside each "
                     "capture)."));
  TrackBar2->setToolTip(
      QStringLiteral("Half the side of the square cut around the planet, from 40 pixels up to "
                     "the capture's size. The preview keeps its frame."));
  Edit2->setToolTip(QStringLiteral("The radius in pixels."));
  TrackBar1->setToolTip(
      QStringLiteral("The brightness, 0 to 255, above which pixels count as the "
                     "planet when its centre is found."));
  Edit3->setToolTip(QStringLiteral("The threshold."));
  checkAutoRadius->setToolTip(
      QStringLiteral("Measure the radius on each capture from the planet's size; the slider "
                     "then shows it. Moving the slider turns this off."));
  checkAutoThreshold->setToolTip(
      QStringLiteral("Measure the threshold on each capture from its sky and noise, at the "
                     "capture's own depth. Moving the slider turns this off."));
  GroupBox3->setToolTip(TrackBar2->toolTip());
  GroupBox2->setToolTip(TrackBar1->toolTip());
  checkY800->setToolTip(
      QStringLiteral("Write 8-bit grey Y800 AVI files (NAME_vorliskTiny.avi); "
                     "the same as Output: B/W Y800 AVI."));
  Label1->setToolTip(checkY800->toolTip());
  Button3->setToolTip(QStringLiteral("Preview another random frame of the chosen file."));
  Button1->setToolTip(QStringLiteral("Write an output for every opened capture."));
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

// Test and Process need a file; none of the commands is open during a batch run.
void TForm1::UpdateCommands() {
  const bool ready = !FOpenDialogFiles.isEmpty();
  Button1->setEnabled(ready);
  Button3->setEnabled(ready);
}

void TForm1::EscapePressed() {
  if (Running() && FDialogs->ConfirmStop(this)) Stop();
}

// The second column right of the preview at its largest, the quality graphs below it, the frame
// number under the preview, and the log's filter in the status line.
void TForm1::CreateSecondColumn() {
  secondColumn = new TSecondColumn(this);
  graphPanel = new TQualityGraphPanel(this);
  labelFrame = new QLabel(this);
  listFiles = new TFileList(this);
  groupCalibration = new TCalibrationChoices(this);
  groupCalibration->ChooseFile = [this](const QString& name, const QString& start) {
    return FDialogs->ChooseMaster(this, name, start);
  };
  checkFailuresOnly = new QCheckBox(QStringLiteral("Failures onl&y"), StatusBar1);
  checkFailuresOnly->setToolTip(QStringLiteral("Shows only the log lines of files that failed."));
  checkFailuresOnly->hide();
  StatusBar1->insertPermanentWidget(0, checkFailuresOnly);
}

// The column's controls keep their place; the graphs fill the width and height left to them.
void TForm1::LayOutSecondColumn() {
  const int left = SecondColumnLeft();
  const int listLeft = left + kSecondColumnWidth + 8;
  const int listWidth = std::max(this->width() - 8 - listLeft, kFileListMinimumWidth);
  secondColumn->PlaceAt(left, 8, kSecondColumnWidth, listLeft + listWidth - left);
  const int calibrationHeight = groupCalibration->sizeHint().height();
  groupCalibration->setGeometry(listLeft, 8, listWidth, calibrationHeight);
  const int listTop = 8 + calibrationHeight + 8;
  listFiles->setGeometry(listLeft, listTop, listWidth,
                         std::max(secondColumn->LabelsTop() + 8 - 4 - listTop, 40));
  // The graph takes the width under the preview too when the preview is small enough.
  const int columnBottom = secondColumn->geometry().bottom() + 1;
  const int previewBottom = labelFrame->geometry().bottom() + 1;
  const bool underPreview = previewBottom - columnBottom < 40;
  const int graphLeft = underPreview ? kPreviewLeft : left;
  const int top = std::max(columnBottom, underPreview ? previewBottom : 0) + 8;
  const int width = std::max(this->width() - 8 - graphLeft, kSecondColumnWidth);
  const int log = ListBox1->isVisibleTo(this) ? kLogHeight : 0;
  const int bottom = height() - kBottomRowsHeight - log - 4;
  graphPanel->Place({graphLeft, top, width, std::max(bottom - top, graphPanel->MinimumHeight())});
  UpdateStateLabels();  // elided to the width they have
}

// A chosen file that exists but could not be read when it was opened is not previewed: the
// preview says why instead of a box at every change of a setting. True when it did.
bool TForm1::ShowOpenProblem() {
  const qsizetype at = FOpenDialogFiles.indexOf(Edit1->text());
  const QString problem = at >= 0 && at < FOpenProblems.size() ? FOpenProblems[at] : QString();
  if (problem.isEmpty() || !QFileInfo::exists(Edit1->text())) return false;
  Image1->clear();
  labelFrame->clear();
  FPreviewedFile.clear();
  graphPanel->MarkPreviewFrame(Edit1->text(), -1);
  labelPreviewNote->setText(
      QStringLiteral("%1 cannot be read: %2").arg(QFileInfo(Edit1->text()).fileName(), problem));
  labelPreviewNote->setGeometry(Panel1->contentsRect());
  labelPreviewNote->show();
  labelPreviewNote->raise();
  return true;
}

// Right of the preview, whatever its size: no gap between them.
int TForm1::SecondColumnLeft() const {
  return Panel1->geometry().right() + 1 + 8;
}

// Under the preview frame, wherever its size puts its bottom, wrapped to its width; the note over
// the preview fills it.
void TForm1::PlaceFrameLabel() {
  const int width = Panel1->width();
  labelFrame->setWordWrap(true);
  labelFrame->setGeometry(kPreviewLeft, Panel1->geometry().bottom() + 4, width,
                          std::max(labelFrame->heightForWidth(width), fontMetrics().height() + 2));
  ShowPreviewState();
}

// The lowest control above the gauges (and the log): the left column, the frame number under the
// preview, or the graph at its smallest.
int TForm1::ContentBottom() const {
  return std::max({Button1->geometry().bottom(), labelFrame->geometry().bottom(),
                   graphPanel->y() + graphPanel->MinimumHeight()});
}

void TForm1::UpdateStateLabels() {
  if (secondColumn == nullptr) return;
  secondColumn->ShowState(Edit1->text(), FSession ? FromPath(FSession->OutputDir) : QString());
}

// The note over the preview: the first step before a file is open; when the preview's frame has no
// centre above the threshold, that it has none. And over the square, a cross at the centre found.
void TForm1::ShowPreviewState() {
  if (labelPreviewNote == nullptr) return;
  QString note;
  bool whole = false;
  if (FOpenDialogFiles.isEmpty()) {
    note = kFirstStep;
    whole = true;
  } else if (FPreviewedFile.isEmpty() && labelPreviewNote->isVisible() &&
             labelPreviewNote->text().contains(QStringLiteral(" cannot be read: "))) {
    return;  // ShowOpenProblem's note stays until another frame is shown
  } else if (FSession && FSession->LastPreviewFrame() >= 0 && FPreviewedFile == Edit1->text()) {
    const TFrameVerdict& verdict = FSession->LastPreviewVerdict();
    if (verdict.Fate == TFrameFate::NoCentre)
      note = QStringLiteral(
                 "No centre found: no part of frame %1 is brighter than the "
                 "threshold %2. Lower the threshold.")
                 .arg(verdict.Index)
                 .arg(Edit3->text());
    else if (verdict.Fate == TFrameFate::NearEdge)
      note = QStringLiteral(
                 "The centre found in frame %1 lies too near the edge for a square "
                 "of this radius.")
                 .arg(verdict.Index);
    else if (verdict.Fate == TFrameFate::Unreadable)
      note = QStringLiteral("Frame %1 cannot be read.").arg(verdict.Index);
  }
  labelPreviewNote->setText(note);
  labelPreviewNote->setVisible(!note.isEmpty());
  const QRect inside = Panel1->contentsRect();
  const int height = whole ? inside.height() : labelPreviewNote->heightForWidth(inside.width());
  labelPreviewNote->setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width(),
                                height);
  labelPreviewNote->raise();
}

// The cross at the centre found, over the square just drawn (the square is the whole preview).
void TForm1::MarkPreviewCentre() {
  if (!FSession || Running()) return;
  const TFrameVerdict& verdict = FSession->LastPreviewVerdict();
  const bool cut = verdict.Fate == TFrameFate::Kept || verdict.Fate == TFrameFate::Partial ||
                   verdict.Fate == TFrameFate::BelowCut;
  if (FSession->LastPreviewFrame() >= 0 && !cut) {
    Image1->clear();  // no square: the last one would pass for this frame's
    return;
  }
  const QPixmap shown = Image1->pixmap();
  if (shown.isNull() || !std::isfinite(verdict.CentreX) || !std::isfinite(verdict.CentreY)) return;
  // The square lies around the rounded centre: the cross marks the exact one within it.
  const double radius = shown.width() / 2.0;
  const double x = radius + verdict.CentreX - std::round(verdict.CentreX);
  const double y = shown.height() / 2.0 + verdict.CentreY - std::round(verdict.CentreY);
  QPixmap marked = shown;
  QPainter painter(&marked);
  painter.setPen(QPen(QColor(0, 230, 90), 1));
  // Arms with a gap: the centre itself stays visible.
  const int arm = std::max(6, shown.width() / 16);
  const int gap = std::max(3, arm / 3);
  for (const int sign : {-1, 1}) {
    painter.drawLine(QPointF(x + sign * gap, y), QPointF(x + sign * arm, y));
    painter.drawLine(QPointF(x, y + sign * gap), QPointF(x, y + sign * arm));
  }
  painter.drawRect(0, 0, marked.width() - 1, marked.height() - 1);
  DrawPlanetOutline(painter, std::round(verdict.CentreX) - radius,
                    std::round(verdict.CentreY) - shown.height() / 2.0);
  painter.end();
  Image1->setPixmap(marked);
  // A measured radius may cut another square than the slider's.
  const int side = std::min(marked.width(), kLargestPreviewSide - 2);
  Image1->resize(side, side);
}

// The planet's region as the measured threshold found it, and the square of the measured radius
// when another is cut: over the square whose top-left pixel is (`left`, `top`) of the frame.
void TForm1::DrawPlanetOutline(QPainter& painter, double left, double top) const {
  const std::vector<std::uint8_t>& mask = FSession->PreviewPlanetMask();
  const TVideoLayout& layout = FSession->Video.Layout();
  const int columns = (layout.Width + 1) / 2;
  if (columns <= 0 || mask.empty() || mask.size() % static_cast<std::size_t>(columns) != 0) return;
  const int rows = static_cast<int>(mask.size() / static_cast<std::size_t>(columns));
  // A mosaic's grid sample stands for the middle of its cell.
  const double half = layout.Samples.Pattern != TBayerPattern::None ? 0.5 : 0;
  const auto inside = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < columns && y < rows &&
           mask[static_cast<std::size_t>(y) * columns + x] != 0;
  };
  painter.setPen(QPen(QColor(255, 170, 0), 1));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      if (inside(x, y) &&
          !(inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1)))
        painter.drawRect(QRectF(2 * x + half - left, 2 * y + half - top, 1, 1));
  const TCaptureMeasure* measured = FSession->Measured();
  const double radius = painter.device()->width() / 2.0;
  if (measured != nullptr && measured->Radius > 0 && measured->Radius != std::lround(radius)) {
    painter.setPen(QPen(QColor(90, 170, 255), 1, Qt::DashLine));
    painter.drawRect(QRectF(radius - measured->Radius, radius - measured->Radius,
                            2 * measured->Radius - 1, 2 * measured->Radius - 1));
  }
}

void TForm1::UpdateFrameLabel() {
  ShowMeasured();
  ShowFrameLabel();
  // Its text may take another line: what lies below it follows.
  PlaceFrameLabel();
  LayOutSecondColumn();
  UpdateMinimumSize();
}

// What the last preview measured, where the settings are automatic: the radius on its slider (its
// range grown to the capture's size), the threshold in the capture's own units as text; the
// slider keeps the explicit threshold on the 8-bit view.
void TForm1::ShowMeasured() {
  const TCaptureMeasure* measured = FSession ? FSession->Measured() : nullptr;
  FMeasuredText.clear();
  if (FSession && FSession->Video.FrameCount() > 0) {
    const TVideoLayout& layout = FSession->Video.Layout();
    const int largest = std::max(50, std::max(layout.Width, layout.Height) / 4);
    if (largest != TrackBar2->maximum()) {
      FShowingMeasured = true;
      TrackBar2->setRange(10, largest);
      FShowingMeasured = false;
    }
  }
  if (checkAutoRadius->isChecked() && measured != nullptr) {
    FShowingMeasured = true;
    TrackBar2->setValue(std::clamp((measured->Radius + 2) / 4, 10, TrackBar2->maximum()));
    FShowingMeasured = false;
    Edit2->setText(QString::number(measured->Radius));
    FMeasuredText << QStringLiteral("radius %1, measured").arg(measured->Radius);
  } else {
    Edit2->setText(QString::number(4 * TrackBar2->value()));
  }
  if (checkAutoThreshold->isChecked() && measured != nullptr) {
    Edit3->setText(QString::number(measured->Threshold()));
    FMeasuredText << QStringLiteral("threshold %1 of %2, measured")
                         .arg(measured->Threshold())
                         .arg(measured->FullScale);
  } else {
    Edit3->setText(QString::number(TrackBar1->value()));
  }
  Edit3->setToolTip(FMeasuredText.isEmpty() ? QStringLiteral("The threshold.")
                                            : FMeasuredText.join(QStringLiteral("; ")));
}

void TForm1::ShowFrameLabel() {
  FPreviewedFile = Edit1->text();
  MarkPreviewCentre();
  ShowPreviewState();
  const std::int32_t frame = FSession ? FSession->LastPreviewFrame() : -1;
  const std::uint32_t frames = FSession ? FSession->Video.FrameCount() : 0;
  graphPanel->MarkPreviewFrame(Edit1->text(), frame);
  if (frame < 0 || frames == 0) {
    labelFrame->clear();
    return;
  }
  QString text = QStringLiteral("Preview: %1, frame %2 (frames 0 to %3)")
                     .arg(QFileInfo(Edit1->text()).fileName())
                     .arg(frame)
                     .arg(frames - 1);
  if (!FMeasuredText.isEmpty())
    text += QStringLiteral("\n") + FMeasuredText.join(QStringLiteral("; "));
  labelFrame->setText(text);
}

// The output kind and the Y800 check box tell the same: ticking the box chooses Y800, unticking it
// colour AVI; choosing a kind ticks the box for Y800 only.
void TForm1::OutputKindChosen(TOutputKind kind) {
  const bool y800 = kind == TOutputKind::Y800Avi;
  if (checkY800->isChecked() != y800) checkY800->setChecked(y800);
}

void TForm1::Y800Toggled(bool checked) {
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
  if (checked)
    frames->SetOutputKind(TOutputKind::Y800Avi);
  else if (frames->OutputKind() == TOutputKind::Y800Avi)
    frames->SetOutputKind(TOutputKind::ColourAvi);
}

// The last folder and the choices of "Frames and output" come back; the sliders start where they
// always do.
void TForm1::LoadSettings() {
  const QSettings settings;
  secondColumn->groupFramesOutput->Load(settings);
  secondColumn->groupCaptures->Load(settings);
  groupCalibration->Load(settings);
  const QString folder = settings.value(kLastFolderKey).toString();
  if (!folder.isEmpty() && FOpenDialogFileName.isEmpty())
    FOpenDialogFileName = folder + QLatin1Char('/');  // the folder, no file in it
}

void TForm1::SaveSettings() const {
  QSettings settings;
  secondColumn->groupFramesOutput->Save(settings);
  secondColumn->groupCaptures->Save(settings);
  groupCalibration->Save(settings);
}

// The choices of "Frames and output" that the session takes from its front end.
void TForm1::ApplyFrameSettings() {
  secondColumn->groupFramesOutput->ApplyTo(*FSession);
  FSession->JoinFiles = secondColumn->groupCaptures->JoinFiles();
  FSession->Calibration = groupCalibration->Settings();
  FSession->ScoreFrames = true;  // the graph shows every frame's quality, all kept or not
  // Frames are cut and scored on worker threads; this thread still hears of them one by one, in
  // frame order, and the output is the same bytes for any number of threads.
  FSession->Jobs = std::max(1, QThread::idealThreadCount());
}

// The Y800 check box, and its note below it, wrapped to the column's width and set just above
// "2) Test Setting", near their designed place.
void TForm1::PlaceY800Option() {
  const int noteWidth = kColumnEnd - 24;
  const int noteHeight = Label1->heightForWidth(noteWidth);
  const int noteTop = Button3->y() - 3 - noteHeight;
  Label1->setGeometry(24, noteTop, noteWidth, noteHeight);
  const QSize box = checkY800->sizeHint();
  checkY800->setGeometry(8, noteTop - box.height(), std::min(box.width(), kColumnEnd - 8),
                         box.height());
}

// Small enough for a small screen, large enough that the gauges (and the log when shown) never
// hide a button and the smallest preview fits beside the column.
void TForm1::UpdateMinimumSize() {
  const int log = ListBox1->isVisibleTo(this) ? kLogHeight : 0;
  setMinimumSize(SecondColumnLeft() + kSecondColumnWidth + 8 + kFileListMinimumWidth + 8,
                 ContentBottom() + 2 + log + kBottomRowsHeight);
}

void TForm1::FormCreate() {
  FShowingMeasured = true;  // the preview's first size, not the user's choice of radius
  TrackBar2Change();
  FShowingMeasured = false;
  timerTest->start();
  ShowRunOn({this, Edit1, Gauge1, Gauge2, StatusBar1, ListBox1, checkFailuresOnly, Image1,
             graphPanel, listFiles});
  FSession = std::make_unique<TCropSession>(*this, [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? TScreenSize{screen->size().width(), screen->size().height()} : TScreenSize{};
  });
}

void TForm1::FormDestroy() {
  FSession.reset();
}

bool TForm1::RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    FDialogs->ShowError(this, kBoxTitle, ErrorBoxText(QString::fromUtf8(e.what())));
  } catch (...) {
    FDialogs->ShowError(this, kBoxTitle, ErrorBoxText(QStringLiteral("Unknown error")));
  }
  return false;
}

// The batch run. The window closes after it when the user closed it during the run.
void TForm1::Button1Click() {
  if (Running() || FOpenDialogFiles.isEmpty()) return;
  ApplyFrameSettings();
  if (!ResolveExistingOutputs()) return;
  TBatchPlan plan;
  plan.Frames = FFrameCounts;
  plan.Frames.resize(static_cast<std::size_t>(FOpenDialogFiles.size()), 0);
  if (FSession->JoinFiles)
    plan.Frames = {std::accumulate(plan.Frames.begin(), plan.Frames.end(), qint64{0})};
  plan.KeepShare = secondColumn->groupFramesOutput->spinKeepBest->value() / 100.0;
  const bool finished =
      Run(*FSession, plan, [this] { return RunCommand([this] { FSession->Button1Click(); }); });
  // A failed run would otherwise leave every command disabled until the window is closed.
  if (!finished) EnableControls(true);
  if (FCloseAfterRun) {
    FCloseAfterRun = false;
    close();
  }
}

// Outputs that would replace files from before the run: the user says whether to replace them,
// keep both (the new ones take numbered names) or not run. False for "cancel".
bool TForm1::ResolveExistingOutputs() {
  FSession->KeepExistingOutputs = false;
  const TOutputKind kind = secondColumn->groupFramesOutput->OutputKind();
  // Joined files make one output, named after the first.
  const QStringList sources = FSession->JoinFiles ? FOpenDialogFiles.mid(0, 1) : FOpenDialogFiles;
  QStringList existing;
  for (const QString& file : sources) {
    const QString output = FromPath(OutputFileName(ToPath(file), FSession->OutputDir, kind));
    if (QFileInfo::exists(output) && !existing.contains(output)) existing << output;
  }
  if (existing.isEmpty()) return true;
  switch (FDialogs->AskReplace(this, existing)) {
    case TReplaceChoice::Replace:
      return true;
    case TReplaceChoice::KeepBoth:
      FSession->KeepExistingOutputs = true;
      return true;
    case TReplaceChoice::Cancel:
      break;
  }
  StatusBar1->showMessage(QStringLiteral("Not processed: the existing outputs were kept"));
  return false;
}

// The open command.
void TForm1::Button2Click() {
  FOpenDialogFiles.clear();
  const std::optional<QStringList> chosen = FDialogs->ChooseVideos(this, FOpenDialogFileName);
  if (!chosen) return;
  FOpenDialogFiles = *chosen;
  // After a multiple selection the dialog's file name is the first file of the list.
  if (!FOpenDialogFiles.isEmpty()) FOpenDialogFileName = FOpenDialogFiles.first();
  OpenSelection();
}

// A folder of images, opened as one capture.
void TForm1::OpenImageFolder() {
  if (Running()) return;
  const QString start =
      FOpenDialogFileName.isEmpty() ? QString() : QFileInfo(FOpenDialogFileName).absolutePath();
  const std::optional<QString> folder = FDialogs->ChooseImageFolder(this, start);
  if (!folder || folder->isEmpty()) return;
  OpenFiles({QDir::cleanPath(*folder)});
}

void TForm1::OpenFiles(const QStringList& files) {
  if (Running()) return;
  FOpenDialogFiles = files;
  if (!files.isEmpty()) FOpenDialogFileName = files.first();
  OpenSelection();
}

void TForm1::OpenSelection() {
  if (FOpenDialogFiles.isEmpty()) return;
  // Each file is opened once to learn its frames, or why it cannot be read.
  FFrameCounts.clear();
  QStringList problems;
  TVideoFile probe;
  for (const QString& file : FOpenDialogFiles) {
    QString problem;
    if (!QFileInfo::exists(file))
      problem = QStringLiteral("no such file");
    else if (!probe.Open(ToPath(file)))
      problem = probe.LastError().empty() ? QStringLiteral("cannot be opened")
                                          : FromPath(probe.LastError());
    FFrameCounts.push_back(problem.isEmpty() ? probe.FrameCount() : 0);
    problems << problem;
    ListBox1->insertItem(
        0, file + (problem.isEmpty() ? QStringLiteral("   opened...")
                                     : QStringLiteral("   cannot be read: ") + problem));
  }
  probe.Close();
  FOpenProblems = problems;
  listFiles->SetFiles(FOpenDialogFiles, problems);
  // What the last run said belongs to other files.
  StatusBar1->clearMessage();
  for (TGauge* gauge : {Gauge1, Gauge2}) {
    gauge->SetProgress(0);
    gauge->SetCaption({});
  }
  // A forced colour pattern was chosen for the captures open before: these start from the file's.
  TFramesAndOutput* frames = secondColumn->groupFramesOutput;
  if (frames->Pattern().Mono || frames->Pattern().Pattern != TBayerPattern::None) {
    const QSignalBlocker quiet(frames);
    frames->SetPattern({});
    StatusBar1->showMessage(
        QStringLiteral("Colour pattern set back to \"From the file\" for the captures opened"));
  }
  UpdateCommands();
  Edit1->setText(FOpenDialogFiles.first());
  FSession->OutputDir = FolderPart(ToPath(FOpenDialogFiles.first()));
  FSession->ShowFrames = true;
  QSettings().setValue(kLastFolderKey, QFileInfo(FOpenDialogFiles.first()).absolutePath());
  UpdateStateLabels();
  Button3Click();
}

// The preview.
void TForm1::Button3Click() {
  if (FOpenDialogFiles.isEmpty() || Running()) return;
  if (ShowOpenProblem()) return;
  ApplyFrameSettings();
  RunCommand([this] { FSession->Button3Click(); });
  UpdateFrameLabel();
}

// The output-folder command.
void TForm1::Button4Click() {
  std::string folder = FSession->OutputDir;
  if (FDialogs->BrowseForFolder(this, QStringLiteral("Select a folder"), folder)) {
    FSession->OutputDir = folder;
  }
  FSession->OutputDir = WithFolderSeparator(FSession->OutputDir);
  UpdateStateLabels();
}

void TForm1::TrackBar1Change() {
  if (!FShowingMeasured) checkAutoThreshold->setChecked(false);  // the user chose a value
  Edit3->setText(QString::number(TrackBar1->value()));
  timerTest->stop();
  timerTest->start();
}

// The radius change: the read-out, the preview frame two pixels larger than the next crop, and
// one preview after the slider has rested for 100 ms.
void TForm1::TrackBar2Change() {
  const int position = TrackBar2->value();
  if (!FShowingMeasured && checkAutoRadius != nullptr) checkAutoRadius->setChecked(false);
  Edit2->setText(QString::number(4 * position));
  // A large capture's square is shown scaled down to the largest preview.
  const int side = std::min(8 * position + 2, kLargestPreviewSide);
  Panel1->resize(side, side);
  PlaceFrameLabel();
  LayOutSecondColumn();
  UpdateMinimumSize();
  if (FShowingMeasured) return;  // shown after a preview: it measured with this radius
  timerTest->stop();
  timerTest->start();
}

void TForm1::TrackBar3Change() {
  Edit4->setText(QString::number(TrackBar3->value()));
  timerTest->stop();
  timerTest->start();
}

// After a change of the settings the preview shows the same frame again, so that they compare.
void TForm1::timerTestTimer() {
  timerTest->stop();
  PreviewSameFrame();
}

void TForm1::PreviewSameFrame() {
  if (FOpenDialogFiles.isEmpty() || Running()) return;
  if (ShowOpenProblem()) return;
  const std::int32_t frame = FSession->LastPreviewFrame();
  if (frame < 0 || FPreviewedFile != Edit1->text()) {
    Button3Click();
    return;
  }
  ApplyFrameSettings();
  RunCommand([this, frame] { FSession->PreviewFrame(frame); });
  UpdateFrameLabel();
}

void TForm1::ShowFile(const QString& file) {
  if (Running() || file.isEmpty() || file == Edit1->text()) return;
  Edit1->setText(file);
  graphPanel->ShowFile(file);
  Button3Click();
}

QString TForm1::AboutText() const {
  return QStringLiteral(
             "Vorlisk %1\n\nCentres and crops planetary videos for stacking: finds the "
             "planet in every frame and writes the crops as a new, smaller AVI.\n\n"
             "Vorlisk is free software under the GNU General Public License, version 3 or "
             "later. It comes with no warranty.")
      .arg(QStringLiteral(VORLISK_VERSION));
}

// The log is docked above the gauges across the width; the window grows by its height so that
// it covers nothing, and gives the height back when the log is hidden again.
void TForm1::ShowLog(bool shown) {
  if (shown == ListBox1->isVisibleTo(this)) return;
  if (checkShowLog->isChecked() != shown) checkShowLog->setChecked(shown);
  // Taken before the new minimum size, which may already grow the window on its own.
  const int height = this->height() + (shown ? kLogHeight : -kLogHeight);
  ListBox1->setVisible(shown);
  checkFailuresOnly->setVisible(shown);
  UpdateMinimumSize();
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) resize(width(), height);
  LayOutBottomRows();  // the resize may come later, or not at all
  LayOutSecondColumn();
}

// Ends the batch run after the frame being cut; the session removes the unfinished output.
void TForm1::StopRun() {
  Stop();
}

void TForm1::ShowGraphFrame(int index) {
  if (Running()) return;
  const QString file = graphPanel->graphQuality->Record().File;
  if (file.isEmpty()) return;
  Edit1->setText(file);
  ApplyFrameSettings();
  RunCommand([this, index] { FSession->PreviewFrame(index); });
  UpdateFrameLabel();
}

void TForm1::ShowFailuresOnly(bool only) {
  ShowOnlyFailureLines(ListBox1, only);
}

void TForm1::ShowAbout() {
  FDialogs->ShowAbout(this, QStringLiteral("About Vorlisk"), AboutText());
}

// TRunView: what the run reads from the controls and asks of the window.

std::vector<std::string> TForm1::SelectedFiles() {
  std::vector<std::string> files;
  files.reserve(FOpenDialogFiles.size());
  for (const QString& file : FOpenDialogFiles) files.push_back(ToPath(file));
  return files;
}

std::string TForm1::CurrentFile() {
  return ToPath(Edit1->text());
}
int TForm1::RadiusPosition() {
  return TrackBar2->value();
}
int TForm1::ThresholdPosition() {
  return TrackBar1->value();
}
bool TForm1::AutomaticRadius() {
  return checkAutoRadius->isChecked();
}
bool TForm1::AutomaticThreshold() {
  return checkAutoThreshold->isChecked();
}
int TForm1::LevelsPosition() {
  return TrackBar3->value();
}
bool TForm1::Y800Checked() {
  return checkY800->isChecked();
}
bool TForm1::SerChecked() {
  return secondColumn->groupFramesOutput->OutputKind() == TOutputKind::Ser;
}
TImageFormat TForm1::ImagesChecked() {
  return secondColumn->groupFramesOutput->ImageFormat();
}
bool TForm1::CheckBox2Checked() {
  return CheckBox2->isChecked();
}
void TForm1::SetPreviewSize(int side) {
  side = std::min(side, kLargestPreviewSide - 2);
  Image1->setScaledContents(true);
  Image1->resize(side, side);
}

void TForm1::EnableControls(bool enabled) {
  secondColumn->EnableSettings(enabled);
  groupCalibration->EnableSettings(enabled);
  checkY800->setEnabled(enabled);
  Label1->setEnabled(enabled);
  for (QWidget* control : {static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(TrackBar1), static_cast<QWidget*>(TrackBar2),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3),
                           static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(GroupBox3),
                           static_cast<QWidget*>(GroupBox2)})
    control->setEnabled(enabled);
  if (enabled) UpdateCommands();
  repaint();
}

void TForm1::StopPreviewTimer() {
  timerTest->stop();
}
void TForm1::Repaint() {
  repaint();
}

void TForm1::ShowMessage(const std::string& text) {
  FDialogs->ShowMessage(this, kBoxTitle, QString::fromStdString(text));
}

// Window events

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutBottomRows();
  LayOutSecondColumn();
}

void TForm1::LayOutBottomRows() {
  const int w = width(), h = height();
  StatusBar1->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
  Gauge2->setGeometry(0, h - kStatusHeight - kGaugeHeight, w, kGaugeHeight);
  Gauge1->setGeometry(0, h - kStatusHeight - 2 * kGaugeHeight, w, kGaugeHeight);
  if (ListBox1->isVisibleTo(this))
    ListBox1->setGeometry(0, h - kBottomRowsHeight - kLogHeight, w, kLogHeight);
}

// Closing during a batch run asks first; the run then stops after its current frame (the
// session removes the unfinished output) and Button1Click closes the window.
void TForm1::closeEvent(QCloseEvent* event) {
  if (!Running()) {
    event->accept();
    return;
  }
  event->ignore();
  if (FCloseAfterRun) return;
  if (FDialogs->ConfirmStopRun(this)) {
    FCloseAfterRun = true;
    Stop();
  }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!Running() && !LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (Running() || files.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(files);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("About Vorlisk..."), this, &TForm1::ShowAbout);
  menu.exec(event->globalPos());
}
