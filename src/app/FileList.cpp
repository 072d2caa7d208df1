/*
 * Shows each chosen capture as a row whose text, colour and stored state follow its progress
 * through a run. SetFiles builds the rows; a run then calls Start, SetPhase and Finish for each
 * file, and ResetForRun puts the rows back to waiting beforehand. FRunning holds the row being
 * processed, or -1 between files. Row changes go through SetRow, which keeps text, colour, tool
 * tip and state in step.
 */
#include "FileList.h"

#include <QFileInfo>

#include "PathText.h"

namespace {

// The full path is kept apart from the visible text, which shows only the file name and state.
constexpr int kFileRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

QColor ColourOf(TFileState state) {
  switch (state) {
    case TFileState::Failed:
    case TFileState::Missing:
      return QColor(170, 0, 0);  // 6.6:1 on white
    case TFileState::Done:
      return QColor(0, 100, 0);  // 7.4:1
    // Waiting, running, stopped and no-output rows stay black; their text tells them apart.
    default:
      return QColor(Qt::black);
  }
}

QString PhaseWord(TFilePhase phase) {
  // Any phase other than Scoring reads as "writing".
  return phase == TFilePhase::Scoring ? QStringLiteral("scoring") : QStringLiteral("writing");
}

}  // namespace

TFileList::TFileList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("listFiles"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A row's state is read in full, wrapped to the list's width.
  setWordWrap(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setToolTip(
      QStringLiteral("The chosen captures and what became of each; choose one to see its "
                     "preview and graph."));
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Qt reports row -1 when no row is current, and there is no file to announce then.
    if (row >= 0) emit FileChosen(File(row));
  });
}

void TFileList::SetFiles(const QStringList& files, const QStringList& problems) {
  // Clearing and refilling would emit FileChosen; the caller gets none from this call, not even
  // for row 0 chosen at the end.
  const QSignalBlocker quiet(this);
  clear();
  FRunning = -1;
  for (int i = 0; i < files.size(); ++i) {
    // Giving the list as parent appends the item at once, so SetRow can find it as row i.
    auto* item = new QListWidgetItem(this);
    // The path must be stored before SetRow, which builds the row's text from it.
    item->setData(kFileRole, files[i]);
    item->setToolTip(files[i]);
    // The problems may be fewer than the files: those without an entry count as readable.
    const QString problem = i < problems.size() ? problems[i] : QString();
    if (problem.isEmpty())
      SetRow(i, TFileState::Waiting, QStringLiteral("waiting"));
    else
      SetRow(i, TFileState::Failed, QStringLiteral("cannot be read: ") + problem);
  }
  if (!files.isEmpty()) setCurrentRow(0);
}

void TFileList::ResetForRun() {
  FRunning = -1;
  // Rows that failed to open are reset as well, so the new run decides afresh.
  for (int i = 0; i < count(); ++i)
    if (State(i) != TFileState::Waiting) SetRow(i, TFileState::Waiting, QStringLiteral("waiting"));
}

void TFileList::Start(const QString& file) {
  // For a file not in the list this is -1, and later SetPhase calls do nothing.
  FRunning = RowOf(file);
  if (FRunning < 0) return;
  SetRow(FRunning, TFileState::Running, QStringLiteral("opening"));
  // The row chosen is the file the window shows: during a run, the one being processed.
  const QSignalBlocker quiet(this);
  setCurrentRow(FRunning);
  scrollToItem(item(FRunning));
}

void TFileList::SetPhase(TFilePhase phase) {
  if (FRunning >= 0) SetRow(FRunning, TFileState::Running, PhaseWord(phase));
}

void TFileList::Finish(const TFileSummary& summary, bool stopped) {
  // The row is found by the summary's source path, not by FRunning, so a file that was never
  // started can still be given its result.
  const int row = RowOf(FromPath(summary.Source));
  if (row < 0) return;
  FRunning = -1;
  const std::int64_t kept = summary.Count(TFrameFate::Kept);
  switch (summary.Result) {
    case TFileResult::Done:
      SetRow(row, TFileState::Done,
             QStringLiteral("done: %1, %2 of %3 frames kept")
                 .arg(QFileInfo(FromPath(summary.Output)).fileName())
                 .arg(kept)
                 .arg(summary.Frames));
      break;
    case TFileResult::NoUsableFrames:
      SetRow(row, TFileState::NoOutput, QStringLiteral("no usable frames, no output"));
      break;
    case TFileResult::Missing:
      SetRow(row, TFileState::Missing, QStringLiteral("missing: no such file"));
      break;
    case TFileResult::Failed:
      // Stopping matters only for a file that did not finish: one already done keeps its "done"
      // text.
      if (stopped)
        SetRow(row, TFileState::Stopped, QStringLiteral("stopped, no output"));
      else
        SetRow(row, TFileState::Failed, QStringLiteral("failed: ") + FromPath(summary.Problem));
      break;
  }
}

// Paths are compared as exact text, and a file listed twice is found at its first row.
int TFileList::RowOf(const QString& file) const {
  for (int i = 0; i < count(); ++i)
    if (File(i) == file) return i;
  return -1;
}

TFileState TFileList::State(int row) const {
  const QListWidgetItem* at = item(row);
  // A row that does not exist counts as waiting.
  return at ? static_cast<TFileState>(at->data(kStateRole).toInt()) : TFileState::Waiting;
}

QString TFileList::File(int row) const {
  const QListWidgetItem* at = item(row);
  return at ? at->data(kFileRole).toString() : QString();
}

void TFileList::SetRow(int row, TFileState state, const QString& what) {
  QListWidgetItem* at = item(row);
  if (at == nullptr) return;
  at->setData(kStateRole, static_cast<int>(state));
  at->setText(QFileInfo(File(row)).fileName() + QStringLiteral(" — ") + what);
  at->setForeground(ColourOf(state));
  at->setToolTip(File(row) + QLatin1Char('\n') + what);
}
