/*
 * Keeps the three master files and the hot-pixel tick, shows them and passes them on as settings.
 * The paths live in FFiles, and the labels and clear buttons are redrawn from it by ShowFiles, so
 * code that alters FFiles must call that afterwards. A choice made with the buttons goes through
 * SetFile, which emits Changed only for a real change, while Load fills the array directly.
 * Arrays, grid rows and the text table all share the TMaster index.
 */
#include "CalibrationChoices.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include "PathText.h"

namespace {

struct TMasterText {
  const char* Name;     // in the chooser's title and the tool tips
  const char* Button;   // the button's text
  const char* Key;      // the settings key
  const char* Purpose;  // the button's tool tip
};
// The order must be that of TMaster, whose values index this table: a swapped row would put the
// flat's text and settings key on the dark.
const TMasterText kMasterTexts[] = {
    {"dark", "Dark...", "calibration/dark",
     "A dark capture (or a saved master) taken at the lights' exposure and gain: subtracted "
     "from every frame."},
    {"flat", "Flat...", "calibration/flat",
     "A flat capture (or a saved master) of the same optics, sensor window and focus: every frame "
     "is divided by it."},
    {"bias", "Bias...", "calibration/bias",
     "A bias capture, the shortest exposure: taken away from the flat (with a flat only)."}};
const QString kHotPixelsKey = QStringLiteral("calibration/hotPixels");

}  // namespace

TCalibrationChoices::TCalibrationChoices(QWidget* parent)
    : QGroupBox(QStringLiteral("Calibratio&n"), parent) {
  setObjectName(QStringLiteral("groupCalibration"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  for (int i = 0; i < kMasters; ++i) {
    const TMasterText& text = kMasterTexts[i];
    const QString name = QLatin1String(text.Name);
    buttonChoose[i] = new QPushButton(QLatin1String(text.Button), this);
    buttonChoose[i]->setToolTip(QLatin1String(text.Purpose));
    buttonChoose[i]->setObjectName(QStringLiteral("buttonChoose_") + name);
    labelFile[i] = new QLabel(this);
    labelFile[i]->setObjectName(QStringLiteral("labelMaster_") + name);
    labelFile[i]->setMinimumWidth(40);
    buttonClear[i] = new QToolButton(this);
    buttonClear[i]->setText(QStringLiteral("×"));
    buttonClear[i]->setToolTip(QStringLiteral("No %1: clears the file chosen.").arg(name));
    buttonClear[i]->setAccessibleName(QStringLiteral("Clear the %1").arg(name));
    buttonClear[i]->setObjectName(QStringLiteral("buttonClear_") + name);
    grid->addWidget(buttonChoose[i], i, 0);
    grid->addWidget(labelFile[i], i, 1);
    grid->addWidget(buttonClear[i], i, 2);
    // The lambdas outlive the loop, so each captures its own master by value.
    const auto master = static_cast<TMaster>(i);
    connect(buttonChoose[i], &QPushButton::clicked, this, [this, master] { Choose(master); });
    // An empty path means no file, so clearing is just another SetFile.
    connect(buttonClear[i], &QToolButton::clicked, this, [this, master] { SetFile(master, {}); });
  }
  checkHotPixels = new QCheckBox(QStringLiteral("Hot pi&xels"), this);
  checkHotPixels->setObjectName(QStringLiteral("checkHotPixels"));
  checkHotPixels->setToolTip(
      QStringLiteral("Replace hot pixels by the median of their same-colour neighbours: those the "
                     "dark shows, or without a dark those that stand out in most frames."));
  // The masters fill rows 0 to 2, so kMasters is the first free row; the tick spans all three
  // columns.
  grid->addWidget(checkHotPixels, kMasters, 0, 1, 3);
  // Only the file names take up spare width; the buttons keep theirs.
  grid->setColumnStretch(1, 1);
  connect(checkHotPixels, &QCheckBox::toggled, this, &TCalibrationChoices::Changed);
  ShowFiles();
}

// Cancel and an empty answer both keep the file chosen before; only the clear button or SetFile
// removes it. Without a ChooseFile callback the click does nothing.
void TCalibrationChoices::Choose(TMaster master) {
  if (!ChooseFile) return;
  const std::optional<QString> file =
      ChooseFile(QLatin1String(kMasterTexts[master].Name), FFiles[master]);
  if (file && !file->isEmpty()) SetFile(master, *file);
}

void TCalibrationChoices::SetFile(TMaster master, const QString& file) {
  // Choosing the same file again emits nothing, so listeners do no needless work.
  if (FFiles[master] == file) return;
  FFiles[master] = file;
  ShowFiles();
  emit Changed();
}

// Each file's name, elided in the middle to its label's width, in full in the tool tip.
void TCalibrationChoices::ShowFiles() {
  for (int i = 0; i < kMasters; ++i) {
    const QString& file = FFiles[i];
    QLabel* label = labelFile[i];
    const QString name = file.isEmpty() ? QStringLiteral("none") : QFileInfo(file).fileName();
    label->setText(
        label->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(label->width(), 40)));
    label->setToolTip(file.isEmpty() ? QStringLiteral("No %1").arg(kMasterTexts[i].Name) : file);
    // A disabled group turns the button off explicitly, and Qt does not undo that when the group
    // is enabled again: ShowFiles has to run once more.
    buttonClear[i]->setEnabled(isEnabled() && !file.isEmpty());
  }
}

void TCalibrationChoices::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  // The elided text was cut for the old width.
  ShowFiles();
}

// A file not chosen goes through as an empty path; the bias is passed on even when there is no
// flat.
TCalibrationSettings TCalibrationChoices::Settings() const {
  TCalibrationSettings settings;
  settings.Dark = ToPath(FFiles[Dark]);
  settings.Flat = ToPath(FFiles[Flat]);
  settings.Bias = ToPath(FFiles[Bias]);
  settings.HotPixels = checkHotPixels->isChecked();
  return settings;
}

// A missing key clears that file. The files are read before the tick because setChecked emits
// Changed when the tick flips, and a listener calling Settings() then already gets the loaded
// paths.
void TCalibrationChoices::Load(const QSettings& settings) {
  for (int i = 0; i < kMasters; ++i)
    FFiles[i] = settings.value(QLatin1String(kMasterTexts[i].Key)).toString();
  checkHotPixels->setChecked(settings.value(kHotPixelsKey, false).toBool());
  ShowFiles();
}

void TCalibrationChoices::Save(QSettings& settings) const {
  // Empty paths are written too, so a cleared file stays cleared at the next Load.
  for (int i = 0; i < kMasters; ++i)
    settings.setValue(QLatin1String(kMasterTexts[i].Key), FFiles[i]);
  settings.setValue(kHotPixelsKey, checkHotPixels->isChecked());
}

void TCalibrationChoices::EnableSettings(bool enabled) {
  // This comes first because ShowFiles reads isEnabled() to decide on the clear buttons.
  setEnabled(enabled);
  ShowFiles();
}
