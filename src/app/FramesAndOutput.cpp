/*
 * Offers the kind of output, the colour pattern, the share of frames to keep and the dropping of
 * incomplete planets, and hands these choices to a crop session. The widgets themselves hold the
 * state, and list positions are turned into enum values through two tables, so lists and tables
 * must keep the same order. A changed value emits Changed, whether the user or code changed it;
 * kind and pattern emit a signal of their own first. Load and Save carry the choices through
 * QSettings, except for the pattern. ApplyTo copies the values of the moment, so later changes
 * need another call.
 */
#include "FramesAndOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSettings>
#include <QSpinBox>

#include "run/CropSession.h"

namespace {

// Settings keys and the words stored under them.
const QString kOutputKindKey = QStringLiteral("output/kind");
// Used only to remove the key in Save; Load does not read it.
const QString kPatternKey = QStringLiteral("input/pattern");
const QString kKeepBestKey = QStringLiteral("frames/keepBestPercent");
const QString kDropIncompleteKey = QStringLiteral("frames/dropIncomplete");

// The output list's entries, in its order, and the words stored for them.
struct TKindEntry {
  const char* Text;
  // Kept in users' settings: after a word is changed, a stored old one matches no entry and Load
  // leaves the list as it was.
  const char* Word;
  TOutputKind Kind;
  // Tells the three Images entries apart; None for the other kinds.
  TImageFormat Format;
};
// A row's position is its index in the combo box, which the constructor fills from this table.
// Rows can be reordered without harm to stored settings, since those hold the word and not the
// index.
const TKindEntry kKinds[] = {
    {"Colour AVI", "colour-avi", TOutputKind::ColourAvi, TImageFormat::None},
    {"B/W Y800 AVI", "y800-avi", TOutputKind::Y800Avi, TImageFormat::None},
    {"SER", "ser", TOutputKind::Ser, TImageFormat::None},
    {"FITS images", "fits-images", TOutputKind::Images, TImageFormat::Fits},
    {"TIFF images", "tiff-images", TOutputKind::Images, TImageFormat::Tiff},
    {"PNG images", "png-images", TOutputKind::Images, TImageFormat::Png}};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));
// The pattern list's entries after "From the file" and "None (mono)".
const TBayerPattern kPatterns[] = {TBayerPattern::RGGB, TBayerPattern::GRBG, TBayerPattern::GBRG,
                                   TBayerPattern::BGGR};

}  // namespace

TFramesAndOutput::TFramesAndOutput(QWidget* parent)
    : QGroupBox(QStringLiteral("&Frames and output"), parent) {
  comboOutputKind = new QComboBox(this);
  for (const TKindEntry& entry : kKinds) comboOutputKind->addItem(QLatin1String(entry.Text));
  comboOutputKind->setToolTip(QStringLiteral(
      "Colour AVI: 24-bit frames, debayered from a mosaic.\nB/W Y800 AVI: 8-bit "
      "grey frames (a mosaic kept raw).\nSER: the input's samples at full depth, "
      "its colours or mosaic pattern, and a SER input's frame times.\nFITS, TIFF, PNG images: a "
      "folder NAME_vorlisk of one image per frame at the input's depth."));
  comboPattern = new QComboBox(this);
  comboPattern->addItems({QStringLiteral("From the file"), QStringLiteral("None (mono)")});
  for (const TBayerPattern pattern : kPatterns)
    comboPattern->addItem(QString::fromLatin1(BayerPatternName(pattern)));
  comboPattern->setToolTip(QStringLiteral(
      "How the samples of grey and raw colour captures are taken.\nFrom the file: "
      "a SER file's recorded mosaic; AVI files record none.\nNone (mono): a mosaic "
      "read as plain grey.\nRGGB ... BGGR: the mosaic of a raw capture stored as "
      "grey.\nIt applies to the captures open now: opening others sets it back to From the file."));
  spinKeepBest = new QSpinBox(this);
  spinKeepBest->setRange(1, 100);
  spinKeepBest->setValue(100);
  spinKeepBest->setSuffix(QStringLiteral(" %"));
  spinKeepBest->setToolTip(
      QStringLiteral("Keep the sharpest part of the frames with a centre, in time order.\n100 % "
                     "keeps every frame."));
  checkDropIncomplete = new QCheckBox(QStringLiteral("Drop &incomplete planets"), this);
  checkDropIncomplete->setToolTip(
      QStringLiteral("Drop the frames whose planet runs over the edge of the frame."));

  auto* form = new QFormLayout(this);
  form->setContentsMargins(6, 4, 6, 6);
  form->setVerticalSpacing(4);
  form->setHorizontalSpacing(6);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Adding a row with a text label makes the field the label's buddy, so the mnemonic in the label
  // moves the focus to the field.
  form->addRow(QStringLiteral("O&utput:"), comboOutputKind);
  form->addRow(QStringLiteral("&Colour pattern:"), comboPattern);
  form->addRow(QStringLiteral("&Keep the best:"), spinKeepBest);
  form->addRow(checkDropIncomplete);

  comboOutputKind->setObjectName(QStringLiteral("comboOutputKind"));
  comboPattern->setObjectName(QStringLiteral("comboPattern"));
  spinKeepBest->setObjectName(QStringLiteral("spinKeepBest"));
  checkDropIncomplete->setObjectName(QStringLiteral("checkDropIncomplete"));

  // Connected after the lists are filled, because adding the first item to an empty combo box
  // already changes its index. The specific signal goes out before Changed, so its directly
  // connected handlers have finished when the settings are saved.
  connect(comboOutputKind, &QComboBox::currentIndexChanged, this, [this] {
    emit OutputKindChanged(OutputKind());
    emit Changed();
  });
  connect(comboPattern, &QComboBox::currentIndexChanged, this, [this] {
    emit PatternChanged();
    emit Changed();
  });
  connect(spinKeepBest, &QSpinBox::valueChanged, this, &TFramesAndOutput::Changed);
  connect(checkDropIncomplete, &QCheckBox::toggled, this, &TFramesAndOutput::Changed);
}

// The index is -1 when nothing is selected, which counts as colour AVI. Index 4 gives Images here
// and Tiff from ImageFormat; the two belong together.
TOutputKind TFramesAndOutput::OutputKind() const {
  const int index = comboOutputKind->currentIndex();
  return index >= 0 && index < kKindCount ? kKinds[index].Kind : TOutputKind::ColourAvi;
}

TImageFormat TFramesAndOutput::ImageFormat() const {
  const int index = comboOutputKind->currentIndex();
  return index >= 0 && index < kKindCount ? kKinds[index].Format : TImageFormat::None;
}

// The format matters only for Images. A pair that is not in the table, such as Images with None,
// leaves the selection unchanged.
void TFramesAndOutput::SetOutputKind(TOutputKind kind, TImageFormat format) {
  for (int i = 0; i < kKindCount; ++i)
    if (kKinds[i].Kind == kind && (kind != TOutputKind::Images || kKinds[i].Format == format))
      comboOutputKind->setCurrentIndex(i);
}

// The first two entries are not in kPatterns, hence the shift by 2: index 3 gives kPatterns[1],
// GRBG. Index 0 or no selection returns the default choice.
TPatternChoice TFramesAndOutput::Pattern() const {
  const int index = comboPattern->currentIndex();
  if (index == 1) return {true, TBayerPattern::None};
  if (index >= 2 && index < 6) return {false, kPatterns[index - 2]};
  return {};
}

// The reverse of Pattern: GBRG is kPatterns[2] and selects index 4. Mono wins over any pattern
// given with it, and a pattern not in the table selects "From the file".
void TFramesAndOutput::SetPattern(TPatternChoice choice) {
  int index = choice.Mono ? 1 : 0;
  for (int i = 0; i < 4 && !choice.Mono; ++i)
    if (kPatterns[i] == choice.Pattern) index = i + 2;
  comboPattern->setCurrentIndex(index);
}

void TFramesAndOutput::ApplyTo(TCropSession& session) const {
  const TPatternChoice pattern = Pattern();
  session.BayerPattern = pattern.Pattern;
  session.MosaicAsMono = pattern.Mono;
  // Clears any number of frames set earlier, so that only the percentage is given.
  session.KeepBestFrames = 0;
  session.KeepBestPercent = spinKeepBest->value();
  session.RejectPartial = checkDropIncomplete->isChecked();
}

// A missing key reads as an empty string, which matches no word, so the current choice stays. Each
// control that really changes emits Changed at once, while those after it still hold their old
// values.
void TFramesAndOutput::Load(const QSettings& settings) {
  const QString kind = settings.value(kOutputKindKey).toString();
  for (int i = 0; i < kKindCount; ++i)
    if (kind == QLatin1String(kKinds[i].Word)) comboOutputKind->setCurrentIndex(i);
  // A missing or unreadable number converts to 0, which the spin box would raise to 1 %; the flag
  // keeps the current value instead.
  bool number = false;
  const int percent = settings.value(kKeepBestKey).toInt(&number);
  if (number) spinKeepBest->setValue(percent);  // the spin box keeps it within 1 to 100
  // A missing key would read as false, so the box is touched only when something was stored.
  if (settings.contains(kDropIncompleteKey))
    checkDropIncomplete->setChecked(settings.value(kDropIncompleteKey).toBool());
}

void TFramesAndOutput::Save(QSettings& settings) const {
  // With nothing selected the index is -1; the first entry's word is stored then, in line with the
  // fallback in OutputKind.
  settings.setValue(kOutputKindKey,
                    QLatin1String(kKinds[std::max(0, comboOutputKind->currentIndex())].Word));
  // The colour pattern belongs to the captures it was chosen for: it is not carried over.
  settings.remove(kPatternKey);
  settings.setValue(kKeepBestKey, spinKeepBest->value());
  settings.setValue(kDropIncompleteKey, checkDropIncomplete->isChecked());
}

// Changes no value, so it emits neither Changed nor the other signals. The casts give the braced
// list one element type, which the loop needs.
void TFramesAndOutput::EnableSettings(bool enabled) {
  for (QWidget* control :
       {static_cast<QWidget*>(comboOutputKind), static_cast<QWidget*>(comboPattern),
        static_cast<QWidget*>(spinKeepBest), static_cast<QWidget*>(checkDropIncomplete)})
    control->setEnabled(enabled);
}
