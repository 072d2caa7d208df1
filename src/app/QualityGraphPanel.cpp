/*
 * Keeps one live quality record in the graph during a batch run and archives it when the run moves
 * on, so that a chooser can bring it back afterwards. BeginRun empties the archive, StartFile
 * moves the graph's record into FRecords before a new one starts, and EndRun archives the last one
 * and fills the chooser. The chooser's rows and FRecords keep the same order, so a row number is
 * an index into FRecords. While FRunning is set, neither the chooser nor ShowFile replaces the
 * live graph.
 */
#include "QualityGraphPanel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>

#include "QualityGraph.h"

namespace {

constexpr int kGraphMinimumHeight = 150;

}  // namespace

TQualityGraphPanel::TQualityGraphPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("graphPanel"));
  comboGraphFile = new QComboBox(this);
  comboGraphFile->setPlaceholderText(QStringLiteral("Quality graph: no run yet"));
  comboGraphFile->setEnabled(false);
  graphQuality = new TQualityGraph(this);
  labelLegend = new QLabel(this);
  labelLegend->setWordWrap(true);
  labelLegend->setTextFormat(Qt::RichText);
  labelLegend->setObjectName(QStringLiteral("labelLegend"));
  labelLegend->setToolTip(QStringLiteral("What the colours of the points say of each frame."));
  comboGraphFile->setToolTip(QStringLiteral("Which file of the last run the graph shows."));
  graphQuality->setToolTip(
      QStringLiteral("Every frame's quality in time order. Point at a frame to read it; click "
                     "it to see its square in the preview."));
  connect(graphQuality, &TQualityGraph::LegendChanged, this, [this](const QString& text) {
    labelLegend->setText(text);
    // A new text may wrap to another number of lines, so the layout is redone within the same
    // geometry.
    if (width() > 0) Place(geometry());
  });
  labelLegend->setText(graphQuality->LegendText());
  comboGraphFile->setObjectName(QStringLiteral("comboGraphFile"));
  graphQuality->setObjectName(QStringLiteral("graphQuality"));
  // Clearing the chooser reports index -1, which the range check ignores.
  connect(comboGraphFile, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!FRunning && index >= 0 && static_cast<std::size_t>(index) < FRecords.size())
      graphQuality->Show(FRecords[static_cast<std::size_t>(index)]);
  });
}

int TQualityGraphPanel::MinimumHeight() const {
  // The legend is counted as two lines of text, and each 2 is a gap between the parts.
  return comboGraphFile->sizeHint().height() + 2 + kGraphMinimumHeight + 2 +
         2 * labelLegend->fontMetrics().height();
}

void TQualityGraphPanel::Place(const QRect& place) {
  setGeometry(place);
  const int comboHeight = comboGraphFile->sizeHint().height();
  comboGraphFile->setGeometry(0, 0, place.width(), comboHeight);
  const int legendHeight = labelLegend->heightForWidth(place.width());
  // The 4 is the two gaps of 2. At height 300, with a chooser of 24 and a legend of 32, the graph
  // gets 240, from 26 to 266, and the legend starts at 268.
  graphQuality->setGeometry(0, comboHeight + 2, place.width(),
                            place.height() - comboHeight - 4 - legendHeight);
  labelLegend->setGeometry(0, place.height() - legendHeight, place.width(), legendHeight);
}

void TQualityGraphPanel::BeginRun() {
  FRunning = true;
  FRecords.clear();
  comboGraphFile->clear();
  comboGraphFile->setEnabled(false);
  graphQuality->Show({});
}

void TQualityGraphPanel::StartFile(const QString& file) {
  // Must come first: Show replaces the record that is to be kept.
  KeepRecord();
  TQualityRecord record;
  record.File = file;
  graphQuality->Show(record);
}

void TQualityGraphPanel::EndRun(bool stopped, const QString& currentFile) {
  FRunning = false;
  // A file without verdicts is not kept, so the last record may belong to an earlier file; the
  // name is compared below before it is marked as stopped.
  KeepRecord();
  // The file being cut when the run stopped has a graph but no output.
  if (stopped && !FRecords.empty() && FRecords.back().File == currentFile)
    FRecords.back().Stopped = true;
  ShowRecords();
}

void TQualityGraphPanel::MarkPreviewFrame(const QString& file, int frame) {
  graphQuality->MarkFrame(graphQuality->Record().File == file ? frame : -1);
}

void TQualityGraphPanel::KeepRecord() {
  const TQualityRecord& shown = graphQuality->Record();
  if (shown.File.isEmpty() || shown.Verdicts.empty()) return;  // no frame of it was judged
  // The copy is taken before the graph is emptied, since `shown` may refer to the graph's own
  // record.
  FRecords.push_back(shown);
  graphQuality->Show({});
}

void TQualityGraphPanel::ShowRecords() {
  // The first item added to an empty chooser becomes current by itself; without the blocker that
  // would draw the first file's graph before the last one's.
  const QSignalBlocker block(comboGraphFile);
  comboGraphFile->clear();
  for (const TQualityRecord& record : FRecords)
    comboGraphFile->addItem(QStringLiteral("Quality graph: ") + QFileInfo(record.File).fileName(),
                            record.File);
  comboGraphFile->setEnabled(FRecords.size() > 1);
  if (FRecords.empty()) return;
  comboGraphFile->setCurrentIndex(static_cast<int>(FRecords.size()) - 1);
  graphQuality->Show(FRecords.back());
}

bool TQualityGraphPanel::ShowFile(const QString& file) {
  if (FRunning) return false;
  for (std::size_t i = 0; i < FRecords.size(); ++i)
    if (FRecords[i].File == file) {
      comboGraphFile->setCurrentIndex(static_cast<int>(i));
      // The chooser signals only a change of index, so the graph is also shown directly in case
      // this row was current already.
      graphQuality->Show(FRecords[i]);
      return true;
    }
  return false;
}
