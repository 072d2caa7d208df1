// What Form1 shows over and around the preview: the first step, why a file or frame shows nothing,
// the centre found, the planet's outline, the frame number and the measured settings.
#include "Form1.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "FileList.h"
#include "Form1Layout.h"
#include "PathText.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"

using namespace form1_layout;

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
