#include "Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <numeric>

#include "CalibrationChoices.h"
#include "CaptureChoices.h"
#include "ErrorText.h"
#include "FileList.h"
#include "FolderChooser.h"
#include "Form1Layout.h"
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

using namespace form1_layout;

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
